#pragma once
// The download's notices as message boxes.

#include <QMessageBox>

#include "app/retrieval_worker.h"

namespace brindlecast {

/// Room a title bar needs beside its caption: the window icon, the minimise,
/// maximise and close buttons and the frame's margins.
inline constexpr int kTitleBarControlsWidth = 150;

/// An OK-only box with the notice's text under its caption and the detail
/// (which file failed and why) as its informative text, at least wide enough
/// for the caption beside the title bar's controls. Not shown yet; parent
/// keeps it above that window.
QMessageBox* make_notice_box(const Notice& notice, QWidget* parent);

}  // namespace brindlecast
