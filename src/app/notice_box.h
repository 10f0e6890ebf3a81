#pragma once
// The download's notices as message boxes.

#include <QMessageBox>

#include "app/retrieval_worker.h"

namespace brindlecast {

/// Room a title bar needs beside its caption: the window icon, the minimise,
/// maximise and close buttons and the frame's margins.
inline constexpr int kTitleBarControlsWidth = 150;
/// A detail up to this wide is shown on one line; a longer one wraps.
inline constexpr int kNoticeDetailWidth = 520;

/// An OK-only box with the notice's text under its caption and the detail
/// (which file failed and why) as its informative text, at least wide enough
/// for the caption beside the title bar's controls and for a detail of up to
/// kNoticeDetailWidth on one line. Not shown yet; parent keeps it above that
/// window.
QMessageBox* make_notice_box(const Notice& notice, QWidget* parent);

}  // namespace brindlecast
