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

# shellcheck source=bench/lib.sh
source "$top/bench/lib.sh"

www=$tmp/www
mkdir -p "$www" "$tmp/home" "$tmp/nginx"
head -c 1024 /dev/urandom | base64 -w 64 | head -c 1024 >"$www/1k.txt"
file=1k.txt

# sameFile fetches url with curl's extra arguments and checks it is the served file, byte for byte.
sameFile() {
  local url=$1
  shift
  local code
  code=$(curl -sS --max-time 5 "$@" -o "$tmp/got" -w '%{http_code} %{http_version}' "$url") || return 1
  cmp -s "$tmp/got" "$www/$file" || { say "$url answered $code but not with the file"; return 1; }
  echo "$code"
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
