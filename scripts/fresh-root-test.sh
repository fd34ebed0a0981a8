#!/bin/bash
# The package in a fresh Debian 12 root, the way a user meets it:
#   1. debootstrap a minimal bookworm root (or copy $FRESH_ROOT_BASE, a
#      pristine one made earlier), and count the packages the run command's
#      set-up installs;
#   2. build the .deb there (scripts/package.sh) and `apt install` it;
#   3. as a normal user on Xvfb: setup_orrelun --yes (registers the hack in
#      ~/.xscreensaver), start xscreensaver, select and activate the hack with
#      xscreensaver-command, take a screenshot (it must show pictures, not
#      black), deactivate it (the saver ends by SIGTERM and writes
#      READ_FILE_POS), and take a screenshot of xscreensaver-settings;
#   4. apt remove --purge: none of the package's files may be left.
# Needs root, debootstrap and network access to Debian's mirror; about ten
# minutes. Screenshots and logs go to $OUT (default ./fresh-root-out).
# The root is removed at the end unless KEEP_ROOT=1.
set -euo pipefail
SRC="$(cd "$(dirname "$0")/.." && pwd)"
OUT="$(mkdir -p "${OUT:-$PWD/fresh-root-out}" && cd "${OUT:-$PWD/fresh-root-out}" && pwd)"
WORK="${WORK:-/var/tmp/orrelun-fresh-root.$$}"
R="$WORK/root"
MIRROR="${MIRROR:-http://deb.debian.org/debian}"
DISPLAY_NUM="${DISPLAY_NUM:-57}"
USER_NAME=viewer

[ "$(id -u)" -eq 0 ] || { echo "run as root (debootstrap and chroot)" >&2; exit 2; }
command -v debootstrap > /dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap

MOUNTED=()
cleanup() {
  set +e
  # The root shares the machine's processes: only the X server started
  # here is ended, by its id (a pkill by name would end every test run's).
  [ -d "$R/proc" ] && chroot "$R" /bin/sh -c 'pkill -u '$USER_NAME' ; [ -s /tmp/xvfb.pid ] && kill "$(cat /tmp/xvfb.pid)"' 2> /dev/null
  sleep 1
  for ((i = ${#MOUNTED[@]} - 1; i >= 0; i--)); do umount -l "${MOUNTED[$i]}"; done
  if [ "${KEEP_ROOT:-0}" != 1 ]; then rm -rf "$WORK"; else echo "root kept in $R"; fi
}
trap cleanup EXIT

step() { echo "=== $*"; }
in_root() { chroot "$R" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 /bin/bash -c "$*"; }
as_user() {
  chroot "$R" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/home/$USER_NAME USER=$USER_NAME \
    LANG=C.UTF-8 DISPLAY=:$DISPLAY_NUM /usr/sbin/runuser -u $USER_NAME -- /bin/bash -c "$*"
}
installed_count() { in_root "dpkg-query -W -f='\${Status}\n' | grep -c 'install ok installed'"; }
fail() { echo "FAILED: $*" >&2; exit 1; }

step "root in $R"
mkdir -p "$WORK"
REUSED=0
if [ "${REUSE_ROOT:-0}" = 1 ] && [ -d "$R/usr" ]; then
  REUSED=1  # a root kept from an earlier run (KEEP_ROOT=1), to try again quickly
elif [ -n "${FRESH_ROOT_BASE:-}" ] && [ -d "$FRESH_ROOT_BASE/usr" ]; then
  cp -a "$FRESH_ROOT_BASE" "$R"
else
  debootstrap --variant=minbase bookworm "$R" "$MIRROR" > "$OUT/debootstrap.log"
fi
cp /etc/resolv.conf "$R/etc/resolv.conf"
for m in proc sys dev dev/pts; do
  case $m in
    proc) mount -t proc proc "$R/proc" ;;
    sys) mount -t sysfs sys "$R/sys" ;;
    *) mount --bind "/$m" "$R/$m" ;;
  esac
  MOUNTED+=("$R/$m")
done
rm -rf "$R/src" && mkdir -p "$R/src"
(cd "$SRC" && git ls-files -z --cached --others --exclude-standard | xargs -0 tar cf - --no-recursion) | tar xf - -C "$R/src"

step "set-up of the run command"
if [ $REUSED = 1 ]; then
  in_root "userdel -r $USER_NAME 2> /dev/null; dpkg --purge orrelun > /dev/null 2>&1; true"
else
  in_root "apt-get update -qq"
  before=$(installed_count)
  in_root "/src/scripts/install-deps.sh" > "$OUT/install-deps.log"
  after=$(installed_count)
  echo "packages: $before in the fresh root, $after after install-deps.sh (+$((after - before)))" | tee "$OUT/packages.txt"
fi

step "package"
in_root "/src/scripts/package.sh" > "$OUT/package.log" 2>&1 || { tail -30 "$OUT/package.log"; fail "package build"; }
DEB=$(cd "$R/src/build-package" && ls orrelun_*.deb)
in_root "dpkg-deb -f /src/build-package/$DEB" > "$OUT/control.txt"
in_root "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /src/build-package/$DEB" > "$OUT/apt-install.log" 2>&1 ||
  { tail -30 "$OUT/apt-install.log"; fail "apt install"; }
in_root "dpkg -L orrelun" > "$OUT/package-files.txt"
# The display and the screenshot tools of this test (not the package's).
in_root "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb x11-apps x11-utils procps xdotool imagemagick" > /dev/null

step "as $USER_NAME on Xvfb :$DISPLAY_NUM"
in_root "id $USER_NAME > /dev/null 2>&1 || useradd -m -s /bin/bash $USER_NAME"
in_root "mkdir -p /home/$USER_NAME/pictures /home/$USER_NAME/.config/orrelun_122 && cp /src/samples/* /home/$USER_NAME/pictures/"
# The settings, where the user's own settings live and beside the user's
# copy of the program (which the saver reads when its folder is writable).
INI=/home/$USER_NAME/.config/orrelun_122/orrelun_122.ini
INI2=/home/$USER_NAME/.local/libexec/xscreensaver/orrelun_122.ini
in_root "mkdir -p ${INI2%/*} && printf '[SYSTEM]\nBITMAP_PATH=/home/$USER_NAME/pictures\nCHANGE_TIME=2\n[PICTURE]\nPICTURE_0000=1\nPICTURE_0001=1\nPICTURE_0002=1\nPICTURE_0003=1\n' | tee $INI > $INI2"
in_root "chown -R $USER_NAME: /home/$USER_NAME"
in_root "Xvfb :$DISPLAY_NUM -screen 0 2400x1000x24 -nolisten tcp > /tmp/xvfb.log 2>&1 & echo \$! > /tmp/xvfb.pid"
for _ in $(seq 50); do [ -e "$R/tmp/.X11-unix/X$DISPLAY_NUM" ] && break; sleep 0.2; done

# Without a display here, so that it starts no settings program yet.
as_user "env -u DISPLAY setup_orrelun --yes" > "$OUT/setup_orrelun.log" 2>&1
cat "$OUT/setup_orrelun.log"
grep -q "セットアップは正常に終了しました。" "$OUT/setup_orrelun.log" || fail "setup_orrelun"
cp "$R/home/$USER_NAME/.xscreensaver" "$OUT/xscreensaver-prefs.txt"
selected=$(sed -n 's/^selected:[[:space:]]*//p' "$R/home/$USER_NAME/.xscreensaver")
echo "selected hack: $selected (0-based)"

as_user "xscreensaver -no-splash -verbose > /tmp/xscreensaver.log 2>&1 &"
for _ in $(seq 50); do as_user "xscreensaver-command -version" > /dev/null 2>&1 && break; sleep 0.2; done
as_user "xscreensaver-command -select $((selected + 1))"
pid=""
for _ in $(seq 100); do
  pid=$(in_root "pgrep -u $USER_NAME -f 'orrelun_122.scr --root'" | head -1 || true)
  [ -n "$pid" ] && break
  sleep 0.1
done
[ -n "$pid" ] || { cat "$R/tmp/xscreensaver.log"; fail "the hack did not start"; }
echo "saver pid $pid"
# The first pose records the picture shown (READ_FILE_POS); a few seconds on,
# the next transition is under way.
for _ in $(seq 120); do cat "$R$INI" "$R$INI2" | grep -q "^READ_FILE_POS=" && break; sleep 0.5; done
# Screenshots until one shows a picture over a tenth of the screen (a transition
# may be at its dark start): the fraction of pixels that are not black.
best=0
for shot in $(seq 20); do
  in_root "xwd -root -silent -display :$DISPLAY_NUM | convert xwd:- /tmp/shot.png"
  lit=$(in_root "convert /tmp/shot.png -colorspace Gray -threshold 3% -format '%[fx:mean]' info:")
  if awk -v a="$lit" -v b="$best" 'BEGIN { exit !(a > b) }'; then best=$lit; cp "$R/tmp/shot.png" "$OUT/saver.png"; fi
  awk -v a="$best" 'BEGIN { exit !(a > 0.1) }' && break
  sleep 1
done
colours=$(in_root "convert /tmp/shot.png -format %k info:")
echo "saver screenshot: $best of the pixels not black (after $shot shots), $colours colours" | tee -a "$OUT/packages.txt"
awk -v a="$best" 'BEGIN { exit !(a > 0.1) }' || fail "the saver's screenshots are (mostly) black"
as_user "xscreensaver-command -deactivate"
for _ in $(seq 100); do in_root "kill -0 $pid" 2> /dev/null || break; sleep 0.1; done
in_root "kill -0 $pid" 2> /dev/null && fail "the saver still runs after -deactivate"
cp "$R/tmp/xscreensaver.log" "$OUT/xscreensaver.log"
cat "$R$INI" "$R$INI2" > "$OUT/settings.ini"
grep -q "^READ_FILE_POS=" "$OUT/settings.ini" || fail "READ_FILE_POS not written"
grep -q "killing pid $pid" "$OUT/xscreensaver.log" || fail "xscreensaver did not end the saver"
grep "child pid $pid" "$OUT/xscreensaver.log" || true

as_user "xscreensaver-settings > /tmp/settings.log 2>&1 &"
sleep 6
in_root "xwd -root -silent -display :$DISPLAY_NUM | convert xwd:- png:-" > "$OUT/settings.png"
# The hack's own settings panel: the "Settings..." button of the selected hack
# (where it is on this screen size; the panel opens beside the main window,
# hence the wide screen).
as_user "xdotool mousemove 1198 629 click 1"
sleep 3
in_root "xwd -root -silent -display :$DISPLAY_NUM | convert xwd:- png:-" > "$OUT/settings-hack.png"
in_root "pkill -u $USER_NAME -f xscreensaver-settings; pkill -u $USER_NAME -x xscreensaver" || true

step "remove --purge"
sleep 1
in_root "DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq orrelun" > "$OUT/apt-remove.log" 2>&1
left=0
while read -r f; do
  if [ -e "$R$f" ] && [ ! -d "$R$f" ]; then echo "left behind: $f"; left=1; fi
  if [ -L "$R$f" ]; then echo "left behind: $f"; left=1; fi
done < "$OUT/package-files.txt"
[ $left -eq 0 ] || fail "files left after remove --purge"
echo "no package file left after remove --purge"

echo "PASSED (screenshots and logs in $OUT)"
