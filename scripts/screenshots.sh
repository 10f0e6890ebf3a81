#!/usr/bin/env bash
# Pictures of the windows, taken on a virtual X display with a real window
# manager: docs/main_window.png, docs/retrieval_in_progress.png,
# docs/notice.png and docs/donation_window.png.
# Usage: scripts/screenshots.sh [BUILD_DIR]   (needs xvfb and openbox)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${1:-build}"
cmake --build "$build_dir" --target brindlecast_window_screenshots
tool="$build_dir/tests/app/brindlecast_window_screenshots"

xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" bash -c '
  openbox & wm=$!
  sleep 1
  QT_QPA_PLATFORM=xcb "$0" docs
  status=$?
  kill "$wm"
  exit $status
' "$tool"
echo "written: docs/main_window.png docs/retrieval_in_progress.png docs/notice.png docs/donation_window.png"
