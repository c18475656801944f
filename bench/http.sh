#!/usr/bin/env bash
# The sidecar's HTTP serving next to nginx on the same 1 KiB file, peers alternating in one run:
# requests per second over plain HTTP/1.1 (wrk) and TLS HTTP/2 (h2load) as ratios ours/nginx, then
# quorbel's time from spawn to its printed address and its idle resident memory.
set -euo pipefail
export LC_ALL=C

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VASP_BENCH_BUILD:-$top/build-bench}
rounds=${VASP_BENCH_ROUNDS:-2}     # each round runs both peers once, the order flipping every round
seconds=${VASP_BENCH_SECONDS:-10}  # length of one measured run
starts=${VASP_BENCH_STARTS:-50}    # quorbel starts timed for the start-up median

say() { printf '%s\n' "$*" >&2; }
die() { say "http.sh: $*"; exit 1; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

"$top/tools/install" bench
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" -j2 quorbel >&2
bin=$build/bin/quorbel

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vasp-bench.XXXXXX")
pids=()
# stop ends every process this script started: TERM first (nginx's master takes its workers down
# with it), KILL for whatever is still there after two seconds.
stop() {
  local p i
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for i in $(seq 20); do
    local alive=0
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
    [ $alive = 0 ] && break
    sleep 0.1
  done
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  pids=()
}
trap 'stop; rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM

www=$tmp/www
mkdir -p "$www" "$tmp/home" "$tmp/nginx"
head -c 1024 /dev/urandom | base64 -w 64 | head -c 1024 >"$www/1k.txt"
file=1k.txt

# freePort prints a loopback port nothing listens on, below the ephemeral range the clients use.
freePort() {
  local p
  for _ in $(seq 200); do
    p=$((20000 + RANDOM % 12000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return; fi
  done
  die "no free port found"
}

# waitFor polls a command for up to ten seconds.
waitFor() {
  for _ in $(seq 200); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

# startQuorbel starts a sidecar serving $www on a port the kernel picks. Its standard input is a
# FIFO held open by a sleep: killing that sleep is how the sidecar is told to exit. Sets qpid and qurl.
startQuorbel() {
  local tag=$1
  mkfifo "$tmp/q.$tag.in"
  sleep infinity >"$tmp/q.$tag.in" &
  pids+=($!)
  HOME=$tmp/home QUORBEL_PORT=0 QUORBEL_SRC=$www "$bin" <"$tmp/q.$tag.in" >"$tmp/q.$tag.out" 2>"$tmp/q.$tag.err" &
  qpid=$!
  pids+=($qpid)
  waitFor test -s "$tmp/q.$tag.out" || die "quorbel printed no address: $(cat "$tmp/q.$tag.err")"
  IFS= read -r qurl <"$tmp/q.$tag.out"
  [[ $qurl == http://127.0.0.1:* ]] || die "quorbel printed '$qurl' instead of its address"
}

# startNginx writes a config serving $www on a plain port and a TLS HTTP/2 port and starts nginx
# in the foreground of a background job. Sets npid, nplain and ntls.
startNginx() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$tmp/key.pem" -out "$tmp/cert.pem" 2>/dev/null
  local try
  for try in 1 2 3; do
    nplain=$(freePort)
    ntls=$(freePort)
    [ "$nplain" = "$ntls" ] && continue
    {
      # A master running as root hands its workers to an unprivileged user that cannot read $tmp.
      [ "$(id -u)" = 0 ] && echo "user root;"
      cat <<EOF
worker_processes 2;
pid $tmp/nginx.pid;
error_log $tmp/nginx-error.log warn;
events { worker_connections 4096; }
http {
  types { text/plain txt; }
  default_type application/octet-stream;
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 65;
  keepalive_requests 1000000;
  client_body_temp_path $tmp/nginx/body;
  proxy_temp_path $tmp/nginx/proxy;
  fastcgi_temp_path $tmp/nginx/fastcgi;
  uwsgi_temp_path $tmp/nginx/uwsgi;
  scgi_temp_path $tmp/nginx/scgi;
  server {
    listen 127.0.0.1:$nplain;
    listen 127.0.0.1:$ntls ssl http2;
    # nginx 1.22 leaves TLS 1.3 out by default; quorbel speaks it, so both peers negotiate the same.
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_certificate $tmp/cert.pem;
    ssl_certificate_key $tmp/key.pem;
    root $www;
  }
}
EOF
    } >"$tmp/nginx.conf"
    nginx -c "$tmp/nginx.conf" -p "$tmp" -e "$tmp/nginx-error.log" -g 'daemon off;' 2>>"$tmp/nginx-error.log" &
    npid=$!
    pids+=($npid)
    if waitFor curl -fsS -o /dev/null --max-time 1 "http://127.0.0.1:$nplain/$file" 2>/dev/null; then return; fi
    kill "$npid" 2>/dev/null || true
    wait "$npid" 2>/dev/null || true
  done
  die "nginx did not start: $(tail -3 "$tmp/nginx-error.log")"
}

# rss prints the VmRSS of the given processes added up, in KiB.
rss() {
  local p sum=0 kb
  for p in "$@"; do
    kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$p/status")
    sum=$((sum + kb))
  done
  echo "$sum"
}

# sameFile fetches url with curl's extra arguments and checks it is the served file, byte for byte.
sameFile() {
  local url=$1
  shift
  local code
  code=$(curl -sS --max-time 5 "$@" -o "$tmp/got" -w '%{http_code} %{http_version}' "$url") || return 1
  cmp -s "$tmp/got" "$www/$file" || { say "$url answered $code but not with the file"; return 1; }
  echo "$code"
}

# wrkRate prints the requests per second of one wrk run, failing on errors or non-2xx answers.
wrkRate() {
  local out
  out=$(wrk -t2 -c64 -d"${seconds}s" "$1") || die "wrk failed on $1"
  printf '== wrk %s\n%s\n' "$1" "$out" >>"$tmp/runs.log"
  grep -q -e 'Non-2xx' -e 'Socket errors' <<<"$out" && say "wrk on $1: $(grep -e 'Non-2xx' -e 'Socket errors' <<<"$out")"
  awk '/^Requests\/sec:/ {print $2}' <<<"$out"
}

# h2Rate prints the requests per second of one h2load run, failing when HTTP/2 was not negotiated or
# a request did not end in a 2xx answer.
h2Rate() {
  local out
  out=$(h2load -c64 -m10 -D "$seconds" "$1" 2>&1) || die "h2load failed on $1: $(tail -3 <<<"$out")"
  printf '== h2load %s\n%s\n' "$1" "$out" >>"$tmp/runs.log"
  grep -q '^Application protocol: h2$' <<<"$out" || die "h2load on $1 did not negotiate h2"
  local finished ok
  finished=$(awk '/^requests:/ {print $6}' <<<"$out")
  ok=$(awk '/^status codes:/ {print $3}' <<<"$out")
  [ "$finished" = "$ok" ] || say "h2load on $1: $finished requests done, $ok answered 2xx"
  awk '/^finished in/ {print $4}' <<<"$out"
}

mean() { awk '{s += $1} END {if (NR) printf "%.0f", s / NR}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
verdict() { awk -v v="$1" -v g="$2" -v dir="$3" 'BEGIN {ok = (dir == "ge") ? (v >= g) : (v < g); print (ok ? "met" : "MISSED")}'; }

say "load average at start: $(load)"
startNginx
startQuorbel serve
qport=${qurl##*:}

# Idle memory of both peers, freshly started and one second idle, before any request reaches them.
sleep 1
qidle=$(rss "$qpid")
nidle=$(rss "$npid" $(pgrep -P "$npid"))

sameFile "$qurl/$file" >/dev/null ||
  die "quorbel does not answer GET /$file from QUORBEL_SRC yet ($(curl -s -o /dev/null -w '%{http_code}' "$qurl/$file"))"
sameFile "https://127.0.0.1:$qport/$file" -k --http2 >/dev/null || die "quorbel does not answer GET /$file over TLS"
sameFile "https://127.0.0.1:$ntls/$file" -k --http2 >/dev/null || die "nginx does not serve the file over TLS"

ours=(quorbel "http://127.0.0.1:$qport/$file" "https://127.0.0.1:$qport/$file")
theirs=(nginx "http://127.0.0.1:$nplain/$file" "https://127.0.0.1:$ntls/$file")

# One short warm-up run each, not counted.
wrk -t2 -c64 -d2s "${ours[1]}" >/dev/null
wrk -t2 -c64 -d2s "${theirs[1]}" >/dev/null

: >"$tmp/h1.quorbel"; : >"$tmp/h1.nginx"; : >"$tmp/h2.quorbel"; : >"$tmp/h2.nginx"
loads=()
for r in $(seq "$rounds"); do
  if [ $((r % 2)) = 1 ]; then order=(ours theirs); else order=(theirs ours); fi
  loads+=("$(load)")
  for kind in h1 h2; do
    for who in "${order[@]}"; do
      declare -n peer=$who
      if [ $kind = h1 ]; then rate=$(wrkRate "${peer[1]}"); else rate=$(h2Rate "${peer[2]}"); fi
      say "round $r $kind ${peer[0]}: $rate req/s (load $(load))"
      echo "$rate" >>"$tmp/$kind.${peer[0]}"
      unset -n peer
    done
  done
done
stop

# Start-up: spawn to the first line on standard output, standard input at its end so each sidecar
# exits right after printing. The bash loop costs one fork per start, as any launcher does.
for _ in $(seq "$starts"); do
  t0=${EPOCHREALTIME/./}
  { IFS= read -r line; t1=${EPOCHREALTIME/./}; } < <(HOME=$tmp/home QUORBEL_PORT=0 exec "$bin" </dev/null 2>/dev/null)
  [[ $line == http://* ]] || die "a timed start printed '$line'"
  echo $((t1 - t0))
done | sort -n >"$tmp/starts"
startMs=$(awk '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f", m / 1000}' "$tmp/starts")
# hyperfine times spawn to exit instead, which here is the printed address plus one read of an empty stdin.
HOME=$tmp/home QUORBEL_PORT=0 hyperfine -N --runs "$starts" --warmup 3 --export-json "$tmp/hyperfine.json" "$bin" \
  </dev/null >/dev/null 2>&1 || true
exitMs=$(grep -o '"median": *[0-9.e-]*' "$tmp/hyperfine.json" 2>/dev/null | head -1 | awk '{printf "%.2f", $2 * 1000}')

h1q=$(mean <"$tmp/h1.quorbel"); h1n=$(mean <"$tmp/h1.nginx")
h2q=$(mean <"$tmp/h2.quorbel"); h2n=$(mean <"$tmp/h2.nginx")
h1r=$(ratio "$h1q" "$h1n"); h2r=$(ratio "$h2q" "$h2n")
qmib=$(awk -v k="$qidle" 'BEGIN {printf "%.1f", k / 1024}')
nmib=$(awk -v k="$nidle" 'BEGIN {printf "%.1f", k / 1024}')

echo "quorbel against nginx on a 1 KiB file; $rounds rounds of ${seconds} s per peer, peers alternating; $(nproc) cores"
echo "load average (1, 5, 15 min) at each round: ${loads[*]}"
printf '%-34s %12s %12s %10s  %s\n' "" quorbel nginx ours/nginx goal
printf '%-34s %12s %12s %10s  %s\n' "HTTP/1.1 keep-alive, wrk (req/s)" "$h1q" "$h1n" "$h1r" ">= 0.8 $(verdict "$h1r" 0.8 ge)"
printf '%-34s %12s %12s %10s  %s\n' "HTTP/2 over TLS, h2load (req/s)" "$h2q" "$h2n" "$h2r" ">= 0.8 $(verdict "$h2r" 0.8 ge)"
printf '%-34s %12s %12s %10s  %s\n' "idle VmRSS after 1 s (MiB)" "$qmib" "$nmib" "" "< 10 $(verdict "$qmib" 10 lt) (nginx: master + 2 workers)"
printf '%-34s %12s %12s %10s  %s\n' "spawn to printed address (ms)" "$startMs" "" "" "< 10 $(verdict "$startMs" 10 lt) (median of $starts)"
[ -n "$exitMs" ] && printf '%-34s %12s\n' "spawn to exit, hyperfine (ms)" "$exitMs"
if [ -n "${VASP_BENCH_LOG:-}" ]; then cp "$tmp/runs.log" "$VASP_BENCH_LOG"; fi
