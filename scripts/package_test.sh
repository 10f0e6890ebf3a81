#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it: its contents,
# its dependencies, its licence, the programs as installed from it into a
# scratch root (--version, --help against the manual page and the bash
# completion, where the desktop program saves when root runs it, one
# retrieval from the installed demo library), the AppStream metadata, and
# lintian, which must report no errors.
# Usage: scripts/package_test.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)

[ $# -eq 1 ] || { echo "usage: scripts/package_test.sh BUILD_DIR" >&2; exit 2; }
build_dir=$(cd "$1" && pwd)

fail() {
  echo "package test: $*" >&2
  exit 1
}

scratch=$(mktemp -d)
demo_pid=""
cleanup() {
  if [ -n "$demo_pid" ]; then
    kill "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# CPack packs what the install rules name from the build as it stands.
cmake --build "$build_dir" -j 2
rm -rf "$build_dir/package"
(cd "$build_dir" && cpack -G DEB)
debs=("$build_dir"/package/brindlecast_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one brindlecast_*.deb in $build_dir/package"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
echo "== $(basename "$deb"): $(stat -c %s "$deb") bytes, version $version"

echo "== contents"
dpkg-deb -c "$deb" | tee "$scratch/contents"
expected=(
  ./usr/bin/brindlecast
  ./usr/bin/brindlecast-cli
  ./usr/bin/brindlecast-demo-library
  ./usr/share/applications/brindlecast.desktop
  ./usr/share/metainfo/io.github.brindlecast.Brindlecast.metainfo.xml
  ./usr/share/bash-completion/completions/brindlecast-cli
  ./usr/share/icons/hicolor/scalable/apps/brindlecast.svg
  ./usr/share/icons/hicolor/256x256/apps/brindlecast.png
  ./usr/share/man/man1/brindlecast-cli.1.gz
  ./usr/share/man/man1/brindlecast.1.gz
  ./usr/share/man/man1/brindlecast-demo-library.1.gz
  ./usr/share/brindlecast/demo_cert.pem
  ./usr/share/brindlecast/demo_key.pem
  ./usr/share/doc/brindlecast/copyright
  ./usr/share/doc/brindlecast/changelog.gz
)
for path in "${expected[@]}"; do
  awk -v p="$path" '$6 == p { found = 1 } END { exit !found }' "$scratch/contents" || fail "$path is not in the package"
done
# Programs executable by all, everything else plain 0644 files and 0755 folders.
awk '$2 != "root/root" { print "owner: " $0; bad = 1 }
     $6 ~ /^\.\/usr\/bin\/./ && $1 != "-rwxr-xr-x" { print "mode: " $0; bad = 1 }
     $6 !~ /^\.\/usr\/bin\/./ && $1 !~ /^(-rw-r--r--|drwxr-xr-x)$/ { print "mode: " $0; bad = 1 }
     $6 !~ /^\.\/usr\// { print "outside /usr: " $0; bad = 1 }
     END { exit bad }' "$scratch/contents" || fail "files above have the wrong owner, mode or place"
# A marker would make the installed desktop program save beside itself.
! grep -E 'brindlecast\.(build-tree|portable)$' "$scratch/contents" ||
  fail "the package holds a marker that keeps files beside the program"

depends=$(dpkg-deb -f "$deb" Depends)
echo "== Depends: $depends"
# From dpkg-shlibdeps: the desktop program's Qt and the client's libcurl must be there.
tr ',|' '\n\n' <<<"$depends" | sed -E 's/^ *([^ ]+).*$/\1/' >"$scratch/depends"
for library in libqt6widgets6 libcurl4 libc6; do
  grep -qx -- "$library" "$scratch/depends" || fail "Depends lacks $library"
done

echo "== installing into a scratch root"
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/brindlecast.desktop" || fail "the desktop entry does not validate"
file "$root/usr/share/icons/hicolor/256x256/apps/brindlecast.png" | grep -q "PNG image data, 256 x 256" ||
  fail "the 256x256 icon is not a 256 x 256 PNG"
gzip -dc "$root/usr/share/doc/brindlecast/changelog.gz" >"$scratch/changelog"
changelog_version=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)
[ "$changelog_version" = "$version" ] ||
  fail "packaging/changelog's latest entry is $changelog_version, the package is $version"

echo "== licence"
copyright="$root/usr/share/doc/brindlecast/copyright"
grep -qx "License: Expat" "$copyright" || fail "the copyright file does not declare the Expat (MIT) licence"
# The licence text of the copyright file is the one in LICENSE, word for word.
sed -n '/^ Permission is hereby granted/,$p' "$copyright" | sed 's/^ //; s/^\.$//' | tr -s ' \n' ' ' >"$scratch/licence.deb"
sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" | tr -s ' \n' ' ' >"$scratch/licence.src"
cmp -s "$scratch/licence.deb" "$scratch/licence.src" || fail "the copyright file's licence text differs from LICENSE"

echo "== AppStream metadata"
metainfo="$root/usr/share/metainfo/io.github.brindlecast.Brindlecast.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "the metainfo file does not validate"
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
[ -f "$root/usr/share/applications/$launchable" ] || fail "the metainfo launches '$launchable', which the package lacks"
release=$(sed -n 's:.*<release version="\([^"]*\)".*:\1:p' "$metainfo" | head -n 1)
[ "$release" = "$version" ] || fail "the metainfo's latest release is $release, the package is $version"

cli="$root/usr/bin/brindlecast-cli"
echo "== brindlecast-cli --version"
"$cli" --version | tee "$scratch/version" || fail "--version failed"
grep -qF -- "$version" "$scratch/version" || fail "--version does not print $version"
[ "$(sed -n 2p "$scratch/version")" = "License: MIT" ] || fail "--version does not name the licence on its second line"
if [ -e "$source_dir/.git" ] && revision=$(git -C "$source_dir" rev-parse --short HEAD 2>/dev/null); then
  grep -qF -- "$revision" "$scratch/version" || fail "--version does not print the revision $revision"
fi

# Every option --help lists must be in the manual page.
"$cli" --help >"$scratch/help" || fail "--help failed"
gzip -dc "$root/usr/share/man/man1/brindlecast-cli.1.gz" | sed 's/\\-/-/g' >"$scratch/manual"
for option in $(grep -oE -- '--[a-z][a-z-]*' "$scratch/help" | sort -u); do
  grep -qF -- "$option" "$scratch/manual" || fail "the manual page does not describe $option"
done
MANWIDTH=80 man -l "$root/usr/share/man/man1/brindlecast-cli.1.gz" >/dev/null || fail "the manual page does not format"

echo "== bash completion"
completion="$root/usr/share/bash-completion/completions/brindlecast-cli"
# Completes the last of the given words on a command line, in the scratch
# folder; one candidate a line, sorted.
complete_words() {
  (cd "$scratch/completion" && bash --norc --noprofile -c '
    source "$1" || exit 1
    shift
    function=$(complete -p brindlecast-cli | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
    COMP_WORDS=(brindlecast-cli "$@")
    COMP_CWORD=$#
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    "$function" brindlecast-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' bash "$completion" "$@") | sed '/^$/d' | sort
}
mkdir -p "$scratch/completion/cases" && touch "$scratch/completion/list.txt"
[ "$(complete_words --re | tr '\n' ' ')" = "--resource-host --retries " ] ||
  fail "completing --re gives '$(complete_words --re | tr '\n' ' ')'"
for option in $(grep -oE -- '(^|[ ,])-(-[a-z][a-z-]*|[a-z])' "$scratch/help" | tr -d ' ,' | sort -u); do
  complete_words - | grep -qx -- "$option" || fail "bash does not complete $option"
done
[ "$(complete_words -o '' | tr '\n' ' ')" = "cases " ] || fail "-o completes more than folders"
[ "$(complete_words -a '' | tr '\n' ' ')" = "cases list.txt " ] || fail "-a does not complete file names"
[ -z "$(complete_words --retries '')" ] || fail "--retries completes something"

echo "== where the installed desktop program saves, run by $(id -un)"
# Asked without a window; a fresh home, so the download folder is its default.
program_dir="$root/usr/bin"
chosen=$(cd "$scratch" && env -u XDG_CONFIG_HOME HOME="$scratch/home" BRINDLECAST_SHOW_RUN_DIRECTORY=1 \
  "$program_dir/brindlecast") || fail "the desktop program could not tell where it saves"
echo "$chosen"
[ "$chosen" = "$scratch/home/Downloads/Brindlecast" ] ||
  fail "the installed desktop program saves into $chosen, not the download folder"
# A portable copy: the marker file in the program's folder.
touch "$program_dir/brindlecast.portable"
chosen=$(env -u XDG_CONFIG_HOME HOME="$scratch/home" BRINDLECAST_SHOW_RUN_DIRECTORY=1 "$program_dir/brindlecast") ||
  fail "the portable desktop program could not tell where it saves"
rm "$program_dir/brindlecast.portable"
[ "$chosen" = "$program_dir" ] || fail "a portable copy saves into $chosen, not beside itself"
[ "$(ls -A "$program_dir" | tr '\n' ' ')" = "brindlecast brindlecast-cli brindlecast-demo-library " ] ||
  fail "the desktop program left files beside itself: $(ls -A "$program_dir")"

echo "== one retrieval from the installed demo library"
"$root/usr/bin/brindlecast-demo-library" --resource-port 0 --preview-port 0 --print-ready >"$scratch/ready" &
demo_pid=$!
line=""
for _ in $(seq 1 200); do
  line=$(head -n 1 "$scratch/ready")
  [ -n "$line" ] && break
  kill -0 "$demo_pid" 2>/dev/null || fail "the installed demo library did not start"
  sleep 0.05
done
# "ready http://127.0.0.1:P1 https://127.0.0.1:P2"
[[ "$line" =~ ^ready\ http://([^ ]+)\ https://([^ ]+)$ ]] || fail "no ready line from the demo library: '$line'"
resource_host=${BASH_REMATCH[1]}
preview_host=${BASH_REMATCH[2]}
output="$scratch/output"
status=0
"$cli" --resource-host "$resource_host" --preview-host "$preview_host" \
  --ca-file "$root/usr/share/brindlecast/demo_cert.pem" --output-dir "$output" \
  "http://$resource_host/cases?id=ff808081769a6f150176a809d8d4049d" >"$scratch/log" || status=$?
[ "$status" -eq 0 ] || { cat "$scratch/log"; fail "the retrieval ended with status $status"; }
ls -l "$output"
for file in "案例研究：城市更新.pdf" city-renewal-1.mp4 city-renewal-2.mp4; do
  [ -s "$output/$file" ] || fail "$file was not saved"
done
[ "$(head -c 5 "$output/案例研究：城市更新.pdf")" = "%PDF-" ] || fail "the saved PDF does not start with %PDF-"

echo "== lintian"
lintian --fail-on error "$deb" || fail "lintian reports errors"
echo "package test: passed"
