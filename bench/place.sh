#!/usr/bin/env bash
# A folder served as a place next to nginx serving the same folder, peers alternating in one run:
# the JSON listing of a 10,000-file folder without git (nginx: autoindex in JSON), a 1 KiB file read
# through the place (permission check, blob identity as ETag) against nginx's static read, and
# `vasp FILE` as a whole process against curl fetching the same URL.
set -euo pipefail
export LC_ALL=C

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VASP_BENCH_BUILD:-$top/build-bench}
rounds=${VASP_BENCH_ROUNDS:-2}     # each round runs both peers once, the order flipping every round
seconds=${VASP_BENCH_SECONDS:-10}  # length of one measured run
runs=${VASP_BENCH_RUNS:-200}       # process runs timed by hyperfine

# shellcheck source=bench/lib.sh
source "$top/bench/lib.sh"

www=$tmp/www
mkdir -p "$www/big" "$tmp/home" "$tmp/nginx"
head -c 1024 /dev/urandom | base64 -w 64 | head -c 1024 >"$www/1k.txt"
file=1k.txt
(cd "$www/big" && seq -f 'file%05g.txt' 10000 | xargs touch)

nginxExtra='location /big/ { autoindex on; autoindex_format json; }'
say "load average at start: $(load)"
startNginx
startQuorbel serve
place=$(curl -fsS -X POST --data-binary "$www" "$qurl/open") || die "POST /open did not answer the folder's place"
[[ $place == "$qurl"/api/* ]] || die "POST /open answered '$place'"

ours=(quorbel "$place/big/" "$place/$file")
theirs=(nginx "http://127.0.0.1:$nplain/big/" "http://127.0.0.1:$nplain/$file")
json=(-H "Accept: application/json")

# Both answer what is asked before anything is timed: every name listed, the file byte for byte.
qrows=$(curl -fsS "${json[@]}" "${ours[1]}" | grep -o '"name":"file[0-9]*\.txt"' | wc -l)
nrows=$(curl -fsS "${theirs[1]}" | grep -o '"name":"file[0-9]*\.txt"' | wc -l)
[ "$qrows" = 10000 ] && [ "$nrows" = 10000 ] || die "listings hold $qrows (quorbel) and $nrows (nginx) rows, not 10000"
for url in "${ours[2]}" "${theirs[2]}"; do
  curl -fsS -o "$tmp/got" "$url" && cmp -s "$tmp/got" "$www/$file" || die "$url does not answer the file"
done
etag=$(curl -fsS -D - -o /dev/null "${ours[2]}" | tr -d '\r' | awk -F': ' 'tolower($1) == "etag" {print $2}')
[ "$etag" = "\"$(git hash-object "$www/$file")\"" ] || die "the place's ETag $etag is not the file's blob identity"

: >"$tmp/list.quorbel"; : >"$tmp/list.nginx"; : >"$tmp/list1.quorbel"; : >"$tmp/list1.nginx"; : >"$tmp/read.quorbel"; : >"$tmp/read.nginx"
loads=()
for r in $(seq "$rounds"); do
  if [ $((r % 2)) = 1 ]; then order=(ours theirs); else order=(theirs ours); fi
  loads+=("$(load)")
  for who in "${order[@]}"; do
    declare -n peer=$who
    # A listing is some 700 KB of JSON: fewer connections keep the client from being the limit.
    rate=$(connections=8 wrkRate "${peer[1]}" "${json[@]}")
    say "round $r listing ${peer[0]}: $rate req/s (load $(load))"
    echo "$rate" >>"$tmp/list.${peer[0]}"
    # One connection at a time: the time of a single listing, where spreading its stats helps most.
    rate=$(connections=1 wrkRate "${peer[1]}" "${json[@]}")
    say "round $r listing, one connection, ${peer[0]}: $rate req/s (load $(load))"
    echo "$rate" >>"$tmp/list1.${peer[0]}"
    rate=$(wrkRate "${peer[2]}")
    say "round $r 1 KiB read ${peer[0]}: $rate req/s (load $(load))"
    echo "$rate" >>"$tmp/read.${peer[0]}"
    unset -n peer
  done
done

# The command-line client as a whole process: from inside the folder it asks the server for the
# folder's place (POST /open), then reads the file; with VASP_AT set it skips the first request.
# curl does one request for the same bytes.
cd "$www"
HOME=$tmp/home QUORBEL_PORT=${qurl##*:} hyperfine -N --warmup 10 --runs "$runs" --export-json "$tmp/vasp.json" \
  "$bin vasp $file" "curl -s ${ours[2]}" >"$tmp/hf.log" 2>&1 || die "hyperfine failed: $(tail -5 "$tmp/hf.log")"
HOME=$tmp/home VASP_AT=$place hyperfine -N --warmup 10 --runs "$runs" --export-json "$tmp/vaspat.json" \
  "$bin vasp $file" >/dev/null 2>&1 || die "hyperfine failed"
median() { grep -o '"median": *[0-9.e-]*' "$1" | sed -n "${2}p" | awk '{printf "%.2f", $2 * 1000}'; }
vaspMs=$(median "$tmp/vasp.json" 1); curlMs=$(median "$tmp/vasp.json" 2); vaspAtMs=$(median "$tmp/vaspat.json" 1)
stop

lq=$(mean <"$tmp/list.quorbel"); ln=$(mean <"$tmp/list.nginx")
l1q=$(mean <"$tmp/list1.quorbel"); l1n=$(mean <"$tmp/list1.nginx")
rq=$(mean <"$tmp/read.quorbel"); rn=$(mean <"$tmp/read.nginx")
lr=$(ratio "$lq" "$ln"); l1r=$(ratio "$l1q" "$l1n"); rr=$(ratio "$rq" "$rn")
vr=$(ratio "$vaspMs" "$curlMs"); var=$(ratio "$vaspAtMs" "$curlMs")

echo "a folder served as a place against nginx; $rounds rounds of ${seconds} s per peer, peers alternating; $(nproc) cores"
echo "load average (1, 5, 15 min) at each round: ${loads[*]}"
printf '%-38s %12s %12s %10s  %s\n' "" quorbel nginx ours/peer goal
printf '%-38s %12s %12s %10s  %s\n' "listing 10,000 files as JSON (req/s)" "$lq" "$ln" "$lr" ">= 1.0 $(verdict "$lr" 1.0 ge)"
printf '%-38s %12s %12s %10s  %s\n' "the same, one connection (req/s)" "$l1q" "$l1n" "$l1r" ">= 1.2 $(verdict "$l1r" 1.2 ge)"
printf '%-38s %12s %12s %10s  %s\n' "1 KiB read (req/s)" "$rq" "$rn" "$rr" ">= 0.6 $(verdict "$rr" 0.6 ge)"
printf '%-38s %12s %12s %10s  %s\n' "" vasp curl vasp/curl goal
printf '%-38s %12s %12s %10s  %s\n' "vasp FILE, whole process (ms)" "$vaspMs" "$curlMs" "$vr" "<= 1.2 $(verdict "$vr" 1.2001 lt)"
printf '%-38s %12s %12s %10s  %s\n' "the same with VASP_AT (ms)" "$vaspAtMs" "$curlMs" "$var" ""
if [ -n "${VASP_BENCH_LOG:-}" ]; then cp "$tmp/runs.log" "$VASP_BENCH_LOG"; fi
