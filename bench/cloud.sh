#!/usr/bin/env bash
# The cloud as a git host next to nginx with fcgiwrap and git http-backend, both over TLS on the same
# repository, peers alternating in one run: a clone of a 10,000-file repository and a push of 1,000
# changed files, as ratios nginx time / quorbel time (at least 1.0 wanted); then the sign-in round trip
# (code request and login) and a cold POST /open of a repository, as times.
set -euo pipefail
export LC_ALL=C

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VASP_BENCH_BUILD:-$top/build-bench}
rounds=${VASP_BENCH_ROUNDS:-3}   # each round runs both peers once, the order flipping every round
files=${VASP_BENCH_FILES:-10000}
changed=${VASP_BENCH_CHANGED:-1000}

# shellcheck source=bench/lib.sh
source "$top/bench/lib.sh"
mkdir -p "$tmp/home" "$tmp/nginx"
export HOME=$tmp/home GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0
git config --global user.name bench
git config --global user.email bench@example.com
git config --global init.defaultBranch main
now() { date +%s%N; }
ms() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", (b - a) / 1e6}'; }

# startCloud starts quorbel cloud on a port the kernel picks; sets cpid and cport.
startCloud() {
  QUORBEL_DATA=$tmp/data QUORBEL_LISTEN=127.0.0.1:0 "$bin" cloud </dev/null >"$tmp/cloud.out" 2>>"$tmp/cloud.err" &
  cpid=$!
  pids+=($cpid)
  waitFor test -s "$tmp/cloud.out" || die "quorbel cloud printed no address: $(cat "$tmp/cloud.err")"
  local first
  IFS= read -r first <"$tmp/cloud.out"
  cport=${first##*:}
}
startCloud
base=https://127.0.0.1:$cport
curlc() { curl -fsS --cacert "$tmp/data/.cert.pem" "$@"; }

# Sign-in round trip: the code request, the code read from the cloud's standard error, the login.
t0=$(now)
curlc -o /dev/null "$base/api/token" -d '{"email":"bench@example.com"}'
waitFor grep -q 'sign-in code for bench@example.com' "$tmp/cloud.err" || die "no sign-in code"
code=$(sed -n 's/^sign-in code for bench@example.com: //p' "$tmp/cloud.err" | tail -1)
token=$(curlc "$base/api/login" -d "{\"email\":\"bench@example.com\",\"code\":\"$code\",\"name\":\"bench\"}" |
  sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
t1=$(now)
[ -n "$token" ] || die "sign-in failed"
signin=$(ms "$t0" "$t1")
curlc -X PUT -H "Authorization: Bearer $token" "$base/api/users/bench/file/me/big/"

# The repository: $files small files in 100 folders, pushed once through the cloud.
say "making a repository of $files files"
git init -q "$tmp/src"
for ((d = 0; d < 100; d++)); do
  mkdir -p "$tmp/src/d$d"
  for ((f = d; f < files; f += 100)); do echo "file $f of the benchmark repository" >"$tmp/src/d$d/f$f.txt"; done
done
git -C "$tmp/src" add -A
git -C "$tmp/src" commit -qm "$files files"
cat >"$tmp/cred" <<CRED
#!/bin/sh
[ "\$1" = get ] && printf 'username=bench\npassword=%s\n' "$token"
CRED
chmod 700 "$tmp/cred"
gitc() { GIT_SSL_CAINFO=$tmp/data/.cert.pem git -c credential.helper= -c "credential.helper=$tmp/cred" "$@"; }
gitc -C "$tmp/src" push -q "$base/bench/big.git" HEAD:main

# The peer: nginx over TLS, fcgiwrap and git http-backend on the very same repository folder.
# fcgiwrap's workers outlive their master: it gets a process group of its own, ended as a whole.
setsid fcgiwrap -s "unix:$tmp/fcgi.sock" -c 2 </dev/null >/dev/null 2>&1 &
fcgi=$!
trap 'kill -- -"$fcgi" 2>/dev/null || true; stop; rm -rf "$tmp"' EXIT
waitFor test -S "$tmp/fcgi.sock" || die "fcgiwrap did not start"
git -C "$tmp/data/bench/big" config http.receivepack true
mkdir -p "$tmp/www"
echo ok >"$tmp/www/ok.txt"
www=$tmp/www
file=ok.txt
nginxExtra="location ~ ^/git/ {
      client_max_body_size 0;
      fastcgi_buffering off;
      fastcgi_request_buffering off;
      include /etc/nginx/fastcgi_params;
      fastcgi_param SCRIPT_FILENAME /usr/lib/git-core/git-http-backend;
      fastcgi_param GIT_PROJECT_ROOT $tmp/data/bench;
      fastcgi_param GIT_HTTP_EXPORT_ALL 1;
      fastcgi_param REMOTE_USER bench;
      fastcgi_param PATH_INFO \$fastcgi_path_info;
      fastcgi_split_path_info ^(/git)(/.*)\$;
      fastcgi_pass unix:$tmp/fcgi.sock;
    }"
startNginx
peer=https://127.0.0.1:$ntls/git/big/.git
ours=$base/bench/big.git
gitn() { GIT_SSL_CAINFO=$tmp/cert.pem git "$@"; }

# timeOf runs a command and prints its time in milliseconds.
timeOf() {
  local a b
  a=$(now)
  "$@" >/dev/null 2>>"$tmp/git.err" || die "failed: $* ($(tail -2 "$tmp/git.err"))"
  b=$(now)
  ms "$a" "$b"
}
settled() { sleep 3; }  # lets the cloud's keeper take a push in before the next measurement

cloneOurs() { rm -rf "$tmp/c"; gitc clone -q "$ours" "$tmp/c"; }
clonePeer() { rm -rf "$tmp/c"; gitn clone -q "$peer" "$tmp/c"; }
# Each push sends a new commit changing $changed files on top of the last one, alternating peers on
# the one repository, so both send the same amount.
gitc clone -q "$ours" "$tmp/work"
n=0
nextCommit() {
  n=$((n + 1))
  for ((f = 0; f < changed; f++)); do echo "change $n" >>"$tmp/work/d$((f % 100))/f$f.txt"; done
  git -C "$tmp/work" commit -qam "change $n"
}
pushOurs() { nextCommit; gitc -C "$tmp/work" push -q "$ours" HEAD:main; }
pushPeer() { nextCommit; gitn -C "$tmp/work" push -q "$peer" HEAD:main; }

cloneQ=() clonePeerT=() pushQ=() pushPeerT=()
for ((r = 0; r < rounds; r++)); do
  say "round $((r + 1)) of $rounds"
  if ((r % 2 == 0)); then
    cloneQ+=("$(timeOf cloneOurs)") clonePeerT+=("$(timeOf clonePeer)")
    pushQ+=("$(timeOf pushOurs)"); settled; pushPeerT+=("$(timeOf pushPeer)"); settled
  else
    clonePeerT+=("$(timeOf clonePeer)") cloneQ+=("$(timeOf cloneOurs)")
    pushPeerT+=("$(timeOf pushPeer)"); settled; pushQ+=("$(timeOf pushOurs)"); settled
  fi
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
cq=$(median "${cloneQ[@]}") cp=$(median "${clonePeerT[@]}") pq=$(median "${pushQ[@]}") pp=$(median "${pushPeerT[@]}")

# A cold /open: the first after a fresh start of the cloud.
stop_cloud() { kill "$cpid"; wait "$cpid" 2>/dev/null || true; }
stop_cloud
: >"$tmp/cloud.out"
startCloud
base=https://127.0.0.1:$cport
t0=$(now)
url=$(curlc -H "Authorization: Bearer $token" "$base/open" -d "bench/big")
t1=$(now)
[[ $url == /api/repo/* ]] || die "/open answered '$url'"
cold=$(ms "$t0" "$t1")

printf '\nload %s, %d rounds, medians in ms\n' "$(load)" "$rounds"
printf '%-34s %10s %10s %8s %6s\n' "" quorbel nginx ratio goal
printf '%-34s %10s %10s %8s %6s\n' "git clone, $files files" "$cq" "$cp" "$(ratio "$cp" "$cq")" ">=1.0"
printf '%-34s %10s %10s %8s %6s\n' "git push, $changed changed files" "$pq" "$pp" "$(ratio "$pp" "$pq")" ">=1.0"
printf '%-34s %10s\n' "sign-in round trip" "$signin"
printf '%-34s %10s\n' "cold POST /open" "$cold"
