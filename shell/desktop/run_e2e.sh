#!/bin/sh
# Runs the desktop end-to-end test on a virtual X display (Xvfb) inside a
# session bus of its own, with a temporary home and data folder, and a
# stand-in browser and file manager that write down the addresses they are
# asked to open (in $HOME/opened.txt).
#
#   run_e2e.sh TEST_EXECUTABLE OUTPUT_DIR
set -eu
test_exe=$1
out_dir=$2

# The test needs them all: without one it fails, it is never skipped.
for tool in Xvfb xvfb-run xauth dbus-run-session; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "FAILED: $tool is not installed (scripts/install-deps installs it)"
    exit 1
  fi
done

root=$(mktemp -d "${TMPDIR:-/tmp}/calvero-desktop-e2e.XXXXXX")
trap 'rm -rf "$root"' EXIT INT TERM
home=$root/home
mkdir -p "$home/bin" "$home/.config" "$home/.local/share/applications" "$root/data"

cat > "$home/bin/record-url" <<'SCRIPT'
#!/bin/sh
printf '%s\n' "$1" >> "$HOME/opened.txt"
SCRIPT
chmod +x "$home/bin/record-url"

cat > "$home/.local/share/applications/calvero-test-opener.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Test opener
Exec=$home/bin/record-url %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;inode/directory;application/pdf;
NoDisplay=true
DESKTOP

cat > "$home/.config/mimeapps.list" <<'LIST'
[Default Applications]
x-scheme-handler/http=calvero-test-opener.desktop
x-scheme-handler/https=calvero-test-opener.desktop
x-scheme-handler/mailto=calvero-test-opener.desktop
x-scheme-handler/tel=calvero-test-opener.desktop
inode/directory=calvero-test-opener.desktop
application/pdf=calvero-test-opener.desktop
LIST

mkdir -p "$out_dir"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_DOCUMENTS_DIR XDG_DOWNLOAD_DIR XDG_DESKTOP_DIR \
      WAYLAND_DISPLAY DISPLAY DBUS_SESSION_BUS_ADDRESS
export HOME="$home" CALVERO_DATA_DIR="$root/data" CALVERO_E2E_OUT="$out_dir" GTK_A11Y=none NO_AT_BRIDGE=1 \
       GDK_BACKEND=x11

status=0
dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$test_exe" || status=$?
exit "$status"
