# What the benchmark scripts share: the build, a temporary folder whose processes all stop on exit,
# free ports, nginx and quorbel started side by side, wrk runs and the arithmetic of the tables.
# Source it after setting top and build; it sets bin, tmp and pids.
say() { printf '%s\n' "$*" >&2; }
die() { say "${0##*/}: $*"; exit 1; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

"$top/tools/install" bench
# VASP_BENCH_BIN runs an executable already built (say, the developers' build) instead of building.
if [ -n "${VASP_BENCH_BIN:-}" ]; then
  bin=$VASP_BENCH_BIN
else
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  ninja -C "$build" -j2 quorbel >&2
  bin=$build/bin/quorbel
fi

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
# in the foreground of a background job; $nginxExtra is added to its server block, and $file must be
# a file it serves. Sets npid, nplain and ntls.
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
    ${nginxExtra:-}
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

# wrkRate prints the requests per second of one wrk run, failing on errors or non-2xx answers.
# Arguments after the URL go to wrk (headers: -H "Accept: application/json").
wrkRate() {
  local url=$1 out c=${connections:-64}
  shift
  # wrk needs a connection per thread at least.
  out=$(wrk -t"$((c < 2 ? c : 2))" -c"$c" -d"${seconds}s" "$@" "$url") || die "wrk failed on $url"
  printf '== wrk %s\n%s\n' "$url" "$out" >>"$tmp/runs.log"
  grep -q -e 'Non-2xx' -e 'Socket errors' <<<"$out" && say "wrk on $url: $(grep -e 'Non-2xx' -e 'Socket errors' <<<"$out")"
  awk '/^Requests\/sec:/ {print $2}' <<<"$out"
}

mean() { awk '{s += $1} END {if (NR) printf "%.0f", s / NR}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
verdict() { awk -v v="$1" -v g="$2" -v dir="$3" 'BEGIN {ok = (dir == "ge") ? (v >= g) : (v < g); print (ok ? "met" : "MISSED")}'; }

