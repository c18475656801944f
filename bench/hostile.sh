#!/usr/bin/env bash
# The sidecar under heavy and careless clients: 1,000 slow readers of a 20 MB file (resident memory
# held while they hang on, beside nginx serving the same file), and 10,000 event-stream subscribers
# of one place receiving one "tree" event of about 100 KB (memory growth, and whether all got it).
set -euo pipefail
export LC_ALL=C

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VASP_BENCH_BUILD:-$top/build-bench}
readers=${VASP_BENCH_READERS:-1000}
subscribers=${VASP_BENCH_SUBSCRIBERS:-10000}

# shellcheck source=bench/lib.sh
source "$top/bench/lib.sh"
ulimit -n "$(ulimit -Hn)"

www=$tmp/www
mkdir -p "$www" "$tmp/home" "$tmp/nginx"
head -c $((20 << 20)) /dev/urandom >"$www/big.bin"
file=big.bin
# 1,500 files with long names: their folder's listing, the "tree" event, is about 100 KB.
for i in $(seq 1500); do : >"$www/a-file-with-a-rather-long-name-to-fill-the-listing-$i.txt"; done
git -C "$www" init -q -b main
git -C "$www" -c user.name=b -c user.email=b@example.com add -A
git -C "$www" -c user.name=b -c user.email=b@example.com commit -qm files

say "load average at start: $(load)"
startNginx
startQuorbel serve
qport=${qurl##*:}
at=$(curl -sS --data-binary "$www" "$qurl/open")
at=${at#"$qurl"}
[[ $at == /api/* ]] || die "quorbel did not open the folder: $at"

# Slow readers: each reads the status line, then nothing; memory is read after 5 s.
q=$(python3 "$top/bench/clients.py" slow "$qport" "$at/$file" "$readers" 5 "$qpid")
say "quorbel: $q"
n=$(python3 "$top/bench/clients.py" slow "$nplain" "/$file" "$readers" 5 "$npid" $(pgrep -P "$npid"))
say "nginx: $n"
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
qheld=$(( ($(field held_kib "$q") ) / 1024 ))
nheld=$(( ($(field held_kib "$n") ) / 1024 ))

# Subscribers: all connect, one PUT adds a file, every stream must carry the "tree" event naming it.
e=$(python3 "$top/bench/clients.py" events "$qport" "$at/" "$subscribers" \
  "curl -sS -o /dev/null -X PUT --data-binary new $qurl$at/fresh-file-of-the-bench.txt" \
  "fresh-file-of-the-bench" "$qpid")
say "events: $e"
grown=$(( ($(field after_kib "$e") - $(field before_kib "$e")) / 1024 ))
peak=$(( ($(field peak_kib "$e") - $(field before_kib "$e")) / 1024 ))
delivered=$(field delivered "$e")
connected=$(field connected "$e")
stop

echo "quorbel under many careless clients; $(nproc) cores; load average at the end: $(load)"
printf '%-44s %12s %12s  %s\n' "" quorbel nginx goal
printf '%-44s %12s %12s  %s\n' "$readers slow readers of 20 MB: VmRSS (MiB)" "$qheld" "$nheld" "< 200 $(verdict "$qheld" 200 lt)"
printf '%-44s %12s %12s\n' "  answers (status:count)" "$(field answers "$q")" "$(field answers "$n")"
printf '%-44s %12s %12s  %s\n' "$subscribers subscribers, one ~100 KB event:" "" "" ""
printf '%-44s %12s %12s  %s\n' "  VmRSS growth after delivery (MiB)" "$grown" "-" "< 50 $(verdict "$grown" 50 lt)"
printf '%-44s %12s %12s\n' "  VmRSS growth at the peak (MiB)" "$peak" "-"
printf '%-44s %12s %12s  %s\n' "  delivered / connected" "$delivered/$connected" "-" "all $([ "$delivered" = "$connected" ] && [ "$connected" = "$subscribers" ] && echo met || echo MISSED)"
