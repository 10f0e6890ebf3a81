#include "app/notice_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>

#include "app/app_text.h"

namespace brindlecast {

QMessageBox* make_notice_box(const Notice& notice, QWidget* parent) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, from_cp936(notice.caption),
                                from_cp936(notice.text), QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("notice"));
    if (!notice.detail.empty()) {
        box->setInformativeText(from_cp936(notice.detail));
    }
    // A short text makes a box so narrow that the window manager cuts its
    // caption down to a dot. The box sizes itself to its layout's minimum
    // width, so a strut in the layout widens it. It goes in last: setting a
    // text rebuilds the layout.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        // Title bars often use a bold face; measure with one.
        QFont title_font = QApplication::font("QMdiSubWindowTitleBar");
        title_font.setBold(true);
        int width = QFontMetrics(title_font).horizontalAdvance(box->windowTitle()) +
                    kTitleBarControlsWidth;
        // A path broken over several lines is hard to read; a short enough
        // detail gets a line of its own.
        const int detail_width = QFontMetrics(box->font()).horizontalAdvance(box->informativeText());
        width = qMax(width, qMin(detail_width, kNoticeDetailWidth));
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    return box;
}

}  // namespace brindlecast
