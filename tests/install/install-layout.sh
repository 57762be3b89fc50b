#!/usr/bin/env bash
# install-layout.sh BUILD_DIR [CORPUS_DIR]
# Installs the build into a temporary DESTDIR under /usr, checks that every file lands where
# the FHS and XDG expect it and that the metadata validates, then converts a photo and a
# drawing made here with the installed dropkiln-convert, which has to find the installed SVG
# helper; where the shared corpus is there, two of its files as well.
set -euo pipefail
build=$1
corpus=${2:-}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

DESTDIR="$root/dest" cmake --install "$build" --prefix /usr >/dev/null
usr=$root/dest/usr

for program in bin/dropkiln bin/dropkiln-convert libexec/dropkiln/dropkiln-draw-svg; do
    [[ -x $usr/$program ]] || fail "$program is not installed"
    # A run path into the build tree would make the installed program load the build's files.
    if readelf -d "$usr/$program" 2>/dev/null | grep -Eq 'R(UN)?PATH'; then
        fail "$program carries a run path"
    fi
done

desktop=$usr/share/applications/app.dropkiln.Dropkiln.desktop
metainfo=$usr/share/metainfo/app.dropkiln.Dropkiln.metainfo.xml
[[ -f $desktop ]] || fail "the desktop entry is not installed"
[[ -f $metainfo ]] || fail "the AppStream metadata is not installed"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
servicemenu=$usr/share/kio/servicemenus/app.dropkiln.Dropkiln.desktop
[[ -f $servicemenu ]] || fail "the KDE service menu is not installed"
desktop-file-validate "$servicemenu" || fail "desktop-file-validate rejects the service menu"
# Every type the application opens, the service menu offers it for.
[[ $(grep '^MimeType=' "$desktop") == $(grep '^MimeType=' "$servicemenu") ]] ||
    fail "the desktop entry and the service menu list different types"
appstreamcli validate --no-net --pedantic "$metainfo" >"$root/appstream.log" 2>&1 ||
    { cat "$root/appstream.log" >&2; fail "appstreamcli rejects the metadata"; }

icons=$usr/share/icons/hicolor
[[ -f $icons/scalable/apps/app.dropkiln.Dropkiln.svg ]] || fail "the scalable icon is missing"
for state in tray working saved failed open update; do
    for variant in "" "-light"; do
        [[ -f $icons/scalable/status/app.dropkiln.Dropkiln-$state$variant-symbolic.svg ]] ||
            fail "the symbolic $state$variant icon is missing"
    done
done
for size in 16 22 24 32 48 64 128 256 512; do
    png=$icons/${size}x${size}/apps/app.dropkiln.Dropkiln.png
    got=$(vipsheader -f width "$png" 2>/dev/null)x$(vipsheader -f height "$png" 2>/dev/null) ||
        true
    [[ $got == "${size}x${size}" ]] || fail "the ${size} px icon is $got"
done

for page in dropkiln dropkiln-convert; do
    man=$usr/share/man/man1/$page.1.gz
    if [[ ! -f $man ]]; then
        fail "man page $page(1) is missing"
        continue
    fi
    warnings=$(zcat "$man" | groff -man -Tutf8 -ww -z 2>&1)
    [[ -z $warnings ]] || fail "groff warns about $page(1): $warnings"
    zcat "$man" | grep -q "^\.SH NAME" || fail "$page(1) has no NAME section"
done

# The installed converter, with settings of its own so the user's cannot change the result.
export XDG_CONFIG_HOME=$root/config
out=$root/out
mkdir "$root/in"
vips black "$root/in/photo.jpg" 3082 2048 --bands 3
cat >"$root/in/drawing.svg" <<'EOF'
<svg xmlns="http://www.w3.org/2000/svg" width="736" height="552">
  <rect x="40" y="40" width="400" height="300" fill="#c63"/>
  <circle cx="500" cy="350" r="150" fill="none" stroke="#264" stroke-width="12"/>
</svg>
EOF
inputs=("$root/in/photo.jpg" "$root/in/drawing.svg")
if [[ -n $corpus && -f $corpus/MANIFEST.tsv ]]; then
    inputs+=("$corpus/jpeg/hato-3082x2048.jpg" "$corpus/svg/logo.svg")
else
    echo "the shared corpus is not here: converting only the files made here" >&2
fi
"$usr/bin/dropkiln-convert" --size 1280 --format original --output "$out" "${inputs[@]}" \
    >"$root/convert.log" 2>&1 ||
    { cat "$root/convert.log" >&2; fail "the installed dropkiln-convert failed"; }
check_output() {
    local name=$1 expected=$2 loader=$3
    local file=$out/$name
    local got
    got=$(vipsheader -f width "$file" 2>/dev/null)x$(vipsheader -f height "$file" 2>/dev/null) ||
        true
    [[ $got == "$expected" ]] || fail "$name is $got, not $expected"
    [[ $(vipsheader -f vips-loader "$file" 2>/dev/null) == "$loader" ]] ||
        fail "$name is not written by $loader"
}
check_output photo-1280px.jpeg 1280x851 jpegload
check_output drawing-1280px.png 1280x960 pngload
if ((${#inputs[@]} > 2)); then
    check_output hato-3082x2048-1280px.jpeg 1280x851 jpegload
    check_output logo-1280px.png 1280x960 pngload
fi

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "installed layout, metadata and programs are in order"
