# Many careless clients at once, for bench/hostile.sh: slow readers of one file, or event-stream
# subscribers waiting for one event. Prints one line of key=value figures.
import selectors
import socket
import sys
import time


def rss_kib(pids):
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
    return total


def connect(port, request, rcvbuf=None):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.connect(("127.0.0.1", port))
    s.sendall(request)
    return s


def slow(port, path, count, hold, pids):
    """count clients GET path and read only the status line (waiting at most 20 s for all of
    them); RSS is read hold seconds later."""
    before = rss_kib(pids)
    req = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
    sel = selectors.DefaultSelector()
    socks = []
    for i in range(count):
        s = connect(port, req, rcvbuf=4096)
        s.setblocking(False)
        sel.register(s, selectors.EVENT_READ, i)
        socks.append(s)
    heads = {}
    deadline = time.time() + 20
    while len(heads) < count and time.time() < deadline:
        for key, _ in sel.select(1):
            try:
                line = key.fileobj.recv(16)
            except OSError:
                line = b""
            heads[key.data] = line[9:12].decode() if len(line) >= 12 else "closed"
            sel.unregister(key.fileobj)
    codes = {"none": count - len(heads)} if len(heads) < count else {}
    for code in heads.values():
        codes[code] = codes.get(code, 0) + 1
    time.sleep(hold)
    held = rss_kib(pids)
    for s in socks:
        s.close()
    answers = ",".join(f"{k}:{v}" for k, v in sorted(codes.items()))
    print(f"before_kib={before} held_kib={held} answers={answers}")


def subscribe(port, path, count, trigger, want, pids):
    """count subscribers stream path; trigger (a command line) makes one event; all must see want."""
    req = (f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
           "Accept: text/event-stream\r\n\r\n").encode()
    sel = selectors.DefaultSelector()
    seen = {}
    for i in range(count):
        s = connect(port, req)
        s.setblocking(False)
        sel.register(s, selectors.EVENT_READ, i)
        seen[i] = b""
    connected = set()
    deadline = time.time() + 120
    while len(connected) < count and time.time() < deadline:
        for key, _ in sel.select(1):
            data = key.fileobj.recv(65536)
            seen[key.data] = (seen[key.data] + data)[-65536:]
            if b'"connected"' in seen[key.data]:
                connected.add(key.data)
    before = rss_kib(pids)
    import subprocess
    subprocess.run(trigger, shell=True, check=True)
    got = set()
    peak = before
    deadline = time.time() + 120
    tails = {i: b"" for i in range(count)}
    while len(got) < len(connected) and time.time() < deadline:
        for key, _ in sel.select(1):
            data = key.fileobj.recv(1 << 20)
            tails[key.data] = (tails[key.data] + data)[-(len(want) + (1 << 20)):]
            if want in tails[key.data]:
                got.add(key.data)
        peak = max(peak, rss_kib(pids))
    time.sleep(3)
    after = rss_kib(pids)
    for key in list(sel.get_map().values()):
        key.fileobj.close()
    print(f"connected={len(connected)} delivered={len(got)} before_kib={before} peak_kib={peak} after_kib={after}")


if __name__ == "__main__":
    mode, port, path, count = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    if mode == "slow":
        slow(port, path, count, float(sys.argv[5]), [int(p) for p in sys.argv[6:]])
    else:
        subscribe(port, path, count, sys.argv[5], sys.argv[6].encode(), [int(p) for p in sys.argv[7:]])
