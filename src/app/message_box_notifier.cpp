/*
 * Shows a notice as an OK-only message box, modal to the whole program, converted from code page
 * 936, and waits until it is closed.
 */
#include "app/message_box_notifier.h"

#include <QMessageBox>

#include "app/app_text.h"

namespace brindlecast {

void MessageBoxNotifier::notify(std::string_view text, std::string_view caption,
                                std::string_view detail) {
    QMessageBox box(QMessageBox::NoIcon, from_cp936(caption), from_cp936(text), QMessageBox::Ok);
    if (!detail.empty()) box.setInformativeText(from_cp936(detail));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace brindlecast
