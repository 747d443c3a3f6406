#!/usr/bin/env bash
# Makes the package from the build folder given and checks what it holds and declares.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$work/lumora_${version}_amd64.deb
[ -f "$deb" ] || { echo "no $deb: $(ls "$work")"; exit 1; }
fail=0
contents=$(dpkg-deb -c "$deb" | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }')
for f in ./usr/lib/lumora/tarkelin ./usr/lib/lumora/oculon ./usr/lib/lumora/tk-label-designer \
         ./usr/lib/lumora/package-install ./usr/lib/lumora/lumora-kiosk \
         ./usr/share/xsessions/lumora-kiosk.desktop ./usr/bin/lumora ./usr/share/man/man1/lumora.1.gz \
         ./usr/share/lumora/打印格式/预包装.fr3 ./usr/share/applications/lumora.desktop \
         ./usr/share/icons/hicolor/scalable/apps/lumora.svg ./usr/share/doc/lumora/README.md \
         ./usr/bin/lumora-hq ./usr/share/man/man1/lumora-hq.1.gz; do
  grep -qxF -- "$f" <<<"$contents" || { echo "missing: $f"; fail=1; }
done
# Stand-ins and test peers are not for shops.
for f in tk-scale-sim tk-pan-sim SensorDll tk-demo-station test_; do
  if grep -q -- "$f" <<<"$contents"; then echo "should not be packaged: $f"; fail=1; fi
done
[ "$(dpkg-deb -f "$deb" Package)" = lumora ] || { echo "Package field"; fail=1; }
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || { echo "Architecture field"; fail=1; }
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libqt6sql6 libqt6sql6-sqlite libqt6printsupport6 libzint libopencv-videoio \
         qt6-qpa-plugins qt6-translations-l10n fonts-wqy-microhei; do
  grep -q -- "$d" <<<"$depends" || { echo "Depends lacks $d: $depends"; fail=1; }
done
grep -q fcitx5-chinese-addons <<<"$(dpkg-deb -f "$deb" Recommends)" || { echo "Recommends lacks fcitx5"; fail=1; }
grep -q libqt6sql6-psql <<<"$(dpkg-deb -f "$deb" Recommends)" || { echo "Recommends lacks libqt6sql6-psql"; fail=1; }
# Debian's own checks: no errors (warnings such as the missing manual page are let pass).
if command -v lintian >/dev/null; then
  errors=$(lintian "$deb" 2>/dev/null | grep '^E:' || true)
  [ -z "$errors" ] || { echo "lintian: $errors"; fail=1; }
fi
# The programs are real executables and the desktop entry starts the station.
dpkg-deb -x "$deb" "$work/root"
for p in tarkelin oculon tk-label-designer; do
  [ -x "$work/root/usr/lib/lumora/$p" ] && [ "$(head -c 4 "$work/root/usr/lib/lumora/$p" | tail -c 3)" = ELF ] ||
    { echo "not an executable: $p"; fail=1; }
done
grep -qx 'Exec=lumora' "$work/root/usr/share/applications/lumora.desktop" || { echo "desktop Exec"; fail=1; }
# The head office's report program runs from the package and says how it is used.
hq=$("$work/root/usr/bin/lumora-hq" 2>&1 || true)
grep -q '^usage: lumora-hq' <<<"$hq" || { echo "lumora-hq does not run: $hq"; fail=1; }
# The launcher picks fcitx5 for Qt when the session chose no input method, and keeps a choice made.
fake=$work/fakebin
mkdir -p "$fake" "$work/probe/usr/bin" "$work/probe/usr/lib/lumora"
printf '#!/bin/sh\nexit 0\n' >"$fake/fcitx5"
printf '#!/bin/sh\necho "$QT_IM_MODULE|$XMODIFIERS|$*"\n' >"$work/probe/usr/lib/lumora/tarkelin"
chmod +x "$fake/fcitx5" "$work/probe/usr/lib/lumora/tarkelin"
cp "$work/root/usr/bin/lumora" "$work/probe/usr/bin/lumora"
for case in "|fcitx|@im=fcitx|a b" "ibus|ibus||a b"; do
  given=${case%%|*} want=${case#*|}
  got=$(env -u XMODIFIERS QT_IM_MODULE="$given" PATH="$fake:$PATH" "$work/probe/usr/bin/lumora" a b)
  [ "$got" = "$want" ] || { echo "launcher with QT_IM_MODULE='$given': '$got', want '$want'"; fail=1; }
done
# Started from the unpacked package with an empty home, the program lays out its station there.
home=$work/home
mkdir -p "$home"
rc=0
HOME=$home QT_QPA_PLATFORM=offscreen XDG_DATA_HOME= XDG_CONFIG_HOME= timeout 5 "$work/root/usr/bin/lumora" \
  >"$work/run.log" 2>&1 || rc=$?
[ "$rc" = 124 ] || { echo "the station did not keep running (exit $rc):"; cat "$work/run.log"; fail=1; }
for f in KAVRIX/Data/tarkelin.db KAVRIX/打印格式/预包装.fr3 KAVRIX/oculon/oculon; do
  [ -s "$home/.local/share/lumora/$f" ] || { echo "not laid out in the home: $f"; fail=1; }
done
exit $fail
