#!/usr/bin/env bash
# Houses against their peers, whole processes, in one run: the birth of a 1,000-file folder dropped
# into a house (from the start of its birth until the cloud holds its branch; the wait for the folder
# to settle before it is printed apart) against the bare git commands and one HTTP request doing the
# same (goal: at most 1.3x); and an event on the cloud until a local subscriber of the bridged checkout
# has it, p50, against a subscriber connected to the cloud directly (goal: at most 1.5x).
set -euo pipefail
export LC_ALL=C

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VASP_BENCH_BUILD:-$top/build-bench}
rounds=${VASP_BENCH_ROUNDS:-5}    # births of each kind, alternating
events=${VASP_BENCH_EVENTS:-100}  # events timed on both subscribers
files=${VASP_BENCH_FILES:-1000}

# shellcheck source=bench/lib.sh
source "$top/bench/lib.sh"
mkdir -p "$tmp/home" "$tmp/peer" "$tmp/prep"
export GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0 GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=bench@example.com \
  GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=bench@example.com
now() { date +%s%N; }
ms() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", (b - a) / 1e6}'; }
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

QUORBEL_DATA=$tmp/data QUORBEL_LISTEN=127.0.0.1:0 HOME=$tmp/peer "$bin" cloud </dev/null >"$tmp/cloud.out" 2>"$tmp/cloud.err" &
pids+=($!)
waitFor test -s "$tmp/cloud.out" || die "quorbel cloud printed no address: $(cat "$tmp/cloud.err")"
IFS= read -r first <"$tmp/cloud.out"
base=https://127.0.0.1:${first##*:}
ca=$tmp/data/.cert.pem

# The sidecar, pointed at the cloud, with the house in its own HOME. Its standard input is a FIFO held
# open by a sleep.
port=$(freePort)
mkfifo "$tmp/q.in"
sleep infinity >"$tmp/q.in" &
pids+=($!)
HOME=$tmp/home QUORBEL_PORT=$port QUORBEL_CLOUD=$base QUORBEL_CLOUD_CA=$ca "$bin" <"$tmp/q.in" >"$tmp/q.out" 2>"$tmp/q.err" &
pids+=($!)
waitFor test -s "$tmp/q.out" || die "quorbel printed no address: $(cat "$tmp/q.err")"
local=http://127.0.0.1:$port

# Sign-in through the sidecar, which passes it on to the cloud, then the house opens.
curl -fsS -o /dev/null "$local/api/token" -d '{"email":"bench@example.com"}'
waitFor grep -q 'sign-in code for bench@example.com' "$tmp/cloud.err" || die "no sign-in code"
code=$(sed -n 's/^sign-in code for bench@example.com: //p' "$tmp/cloud.err" | tail -1)
token=$(curl -fsS "$local/api/login" -d "{\"email\":\"bench@example.com\",\"code\":\"$code\",\"name\":\"bench\"}" |
  sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
[ -n "$token" ] || die "sign-in failed"
auth="Authorization: Bearer $token"
curl -fsS -o /dev/null -H "$auth" "$local/open" --data-raw "@"
house=$tmp/home/Quorbel/bench
[ -d "$house" ] || die "the house did not open"

# The peer's git gets the token from a helper for the cloud's host, as the house's git does.
cat >"$tmp/cred" <<CRED
#!/bin/sh
[ "\$1" = get ] && printf 'username=bench\npassword=%s\n' "$token"
CRED
chmod 700 "$tmp/cred"
gitc() { GIT_SSL_CAINFO=$ca git -c credential.helper= -c "credential.helper=$tmp/cred" "$@"; }

# prepare writes a folder of $files small files in 10 subfolders.
prepare() {
  local d=$1 f
  for ((f = 0; f < files; f++)); do
    mkdir -p "$d/s$((f % 10))"
    echo "file $f of a folder born on the cloud" >"$d/s$((f % 10))/f$f.txt"
  done
}
# onCloud tells whether the cloud's repository NAME holds branch main.
onCloud() {
  local g=$tmp/data/bench/$1/.git
  [ -e "$g/refs/heads/main" ] || grep -qs ' refs/heads/main$' "$g/packed-refs"
}
# birthOurs prints two times: from the move into the house until the birth starts (the house's keeper
# waits for the folder to be quiet first), and from there until the cloud holds the branch.
birthOurs() {
  local name=$1 a b
  a=$(now)
  mv "$tmp/prep/$name" "$house/$name"
  until [ -e "$house/$name/.git" ]; do sleep 0.005; done
  b=$(now)
  until onCloud "$name"; do sleep 0.005; done
  echo "$(ms "$a" "$b") $(ms "$b" "$(now)")"
}
birthPeer() {
  local name=$1 d=$tmp/prep/$1 a
  a=$(now)
  {
    git -C "$d" init -q -b main
    git -C "$d" add -A
    git -C "$d" commit -qm "Initial commit"
    curl -fsS --cacert "$ca" -X PUT -H "$auth" "$base/api/users/bench/file/me/$name/"
    git -C "$d" remote add quorbel "$base/bench/$name.git"
    gitc -C "$d" push -q -u quorbel HEAD
  } >/dev/null 2>>"$tmp/git.err" || die "the peer's birth failed: $(tail -2 "$tmp/git.err")"
  onCloud "$name" || die "the peer's push left no branch"
  ms "$a" "$(now)"
}

settle=() ours=() peer=()
for ((r = 0; r < rounds; r++)); do
  say "birth round $((r + 1)) of $rounds"
  prepare "$tmp/prep/o$r"
  prepare "$tmp/prep/p$r"
  sync
  if ((r % 2 == 0)); then
    read -r s o < <(birthOurs "o$r")
    peer+=("$(birthPeer "p$r")")
  else
    peer+=("$(birthPeer "p$r")")
    read -r s o < <(birthOurs "o$r")
  fi
  settle+=("$s") ours+=("$o")
done
bs=$(median "${settle[@]}") bo=$(median "${ours[@]}") bp=$(median "${peer[@]}")

# Events: a checkout in the house, one subscriber on its local place (bridged to the cloud) and one on
# the cloud place itself; a tab on the cloud moves its cursor, and each presence event is timed until
# each subscriber has it.
curl -fsS --cacert "$ca" -X PUT -H "$auth" "$base/api/users/bench/file/me/live/"
curl -fsS -o /dev/null -X POST -H "$auth" "$local/reveal" -d "bench/live" || die "the checkout was not fetched"
place=$(curl -fsS --cacert "$ca" -H "$auth" "$base/open" -d "bench/live")
[[ $place == /api/repo/* ]] || die "/open answered '$place'"
say "timing $events events"
read -r p50l p50c < <(python3 - "$local$place/" "$base$place/" "$ca" "$token" "$events" <<'PY'
import http.client, json, ssl, sys, threading, time, urllib.parse, urllib.request

localURL, cloudURL, ca, token, n = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
ctx = ssl.create_default_context(cafile=ca)
seen = {"local": {}, "cloud": {}}
lock = threading.Condition()

def listen(name, url, path=""):
    u = urllib.parse.urlsplit(url + path)
    c = (http.client.HTTPSConnection(u.hostname, u.port, context=ctx) if u.scheme == "https"
         else http.client.HTTPConnection(u.hostname, u.port))
    c.request("GET", u.path, headers={"Accept": "text/event-stream", "Authorization": "Bearer " + token})
    r = c.getresponse()
    for line in r:
        at = time.monotonic_ns()
        if name is None or b'"m' not in line:
            continue
        for part in line.split(b'"at":"m')[1:]:
            mark = part.split(b'"', 1)[0].decode()
            with lock:
                seen[name].setdefault(mark, at)
                lock.notify_all()

for args in (("local", localURL), ("cloud", cloudURL), (None, cloudURL, ".vasp/here/bench-tab")):
    threading.Thread(target=listen, args=args, daemon=True).start()

def point(mark):
    req = urllib.request.Request(cloudURL + ".vasp/here/bench-tab", method="PUT",
                                 data=json.dumps({"at": "m" + mark}).encode(),
                                 headers={"Authorization": "Bearer " + token})
    urllib.request.urlopen(req, context=ctx).read()

# Warm up until both subscribers hear the tab (the bridge's relay connects within a few seconds).
deadline = time.monotonic() + 60
w = 0
while True:
    w += 1
    mark = "w%d" % w
    point(mark)
    with lock:
        if lock.wait_for(lambda: mark in seen["local"] and mark in seen["cloud"], timeout=1):
            break
    if time.monotonic() > deadline:
        sys.exit("the local subscriber never heard the cloud's events")

times = {"local": [], "cloud": []}
for i in range(n):
    mark = "%d" % i
    sent = time.monotonic_ns()
    point(mark)
    with lock:
        if not lock.wait_for(lambda: mark in seen["local"] and mark in seen["cloud"], timeout=10):
            sys.exit("event %s was lost" % mark)
        for k in times:
            times[k].append((seen[k][mark] - sent) / 1e6)
    time.sleep(0.02)
med = lambda v: sorted(v)[len(v) // 2]
print("%.2f %.2f" % (med(times["local"]), med(times["cloud"])))
PY
)

printf '\nload %s; births: medians of %d rounds; events: p50 of %d\n' "$(load)" "$rounds" "$events"
printf '%-44s %10s %10s %8s %6s\n' "" house peer ratio goal
printf '%-44s %10s\n' "folder moved in until its birth starts, ms" "$bs"
printf '%-44s %10s %10s %8s %6s\n' "birth of a $files-file folder, ms" "$bo" "$bp" "$(ratio "$bo" "$bp")" "<=1.3"
printf '%-44s %10s %10s %8s %6s\n' "cloud event to subscriber, ms (local/direct)" "$p50l" "$p50c" "$(ratio "$p50l" "$p50c")" "<=1.5"
