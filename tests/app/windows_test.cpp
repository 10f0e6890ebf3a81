// The two windows: layout, keyboard, modality and the log box.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QTest>
#include <QWindow>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_settings.h"
#include "app/app_text.h"
#include "app/donation_window.h"
#include "app/log_box_sink.h"
#include "app/main_window.h"
#include "app/notice_box.h"
#include "app/log_handover.h"
#include "fixed_clock.h"
#include "main_window_controls.h"
#include "text/cp936.h"

using namespace brindlecast;

namespace {

// Must match the first line the window logs under clock_. Tests that expect nothing else to have
// been logged compare the whole log with this line plus one newline.
const QString kWelcomeLine = QStringLiteral("1/5 09:03:07: 欢迎打赏!");

// The centre of a window's outer rectangle, taking pos() as its frame corner.
QPoint outer_centre(const QWidget& window, QSize outer) { return QRect(window.pos(), outer).center(); }

// The outer size is passed in because the frame is part of what is centred. A one-pixel slack on
// each axis absorbs integer rounding: QRect::center() takes (left + right) / 2 with right = left +
// width - 1, so a 578-wide rect at x = 0 has its centre at 288, not 289.
void expect_centred(const QWidget& window, QSize outer) {
    const QPoint screen_centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    const QPoint offset = outer_centre(window, outer) - screen_centre;
    QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
             qPrintable(QStringLiteral("off centre by %1,%2").arg(offset.x()).arg(offset.y())));
}

// Equal minimum and maximum sizes mean the window cannot be resized. The flags keep title, system
// menu, minimise and close, but leave out maximise and stay-on-top.
void expect_fixed_frame_without_maximise(const QWidget& window) {
    QCOMPARE(window.minimumSize(), window.maximumSize());
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags.testFlag(Qt::Window));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowStaysOnTopHint));
}

// Bytes of a baseline JPEG: a start-of-frame 0 segment, none of the
// progressive kind, and its component count.
struct JpegFrame {
    // Set when a start-of-frame 0 segment is found; progressive is set instead for start-of-frame
    // 2. Only the first such segment counts.
    bool baseline = false;
    bool progressive = false;
    int components = 0;
    int width = 0;
    int height = 0;
};

// Walks the JPEG marker segments from offset 2, just past the two start-of-image bytes. Each
// segment is 0xFF, a marker byte and a big-endian length that counts its own two bytes. At the
// first SOF0 or SOF2 segment it reads height, width and component count, then stops. An APP0
// segment at offset 2 with length 16 moves the walk to 2 + 2 + 16 = 20.
JpegFrame read_jpeg_frame(const QByteArray& bytes) {
    JpegFrame frame;
    qsizetype at = 2;  // after SOI
    // Four bytes are needed to read the marker and the length.
    while (at + 4 <= bytes.size()) {
        // A byte that is not a marker start ends the walk. The frame then keeps its zero defaults,
        // so the callers' baseline and size checks fail.
        if (static_cast<unsigned char>(bytes[at]) != 0xFF) {
            break;
        }
        const auto marker = static_cast<unsigned char>(bytes[at + 1]);
        const int length = (static_cast<unsigned char>(bytes[at + 2]) << 8) |
                           static_cast<unsigned char>(bytes[at + 3]);
        if (marker == 0xC0 || marker == 0xC2) {
            (marker == 0xC0 ? frame.baseline : frame.progressive) = true;
            // Offset 4 holds the sample precision, which is skipped; height comes before width.
            frame.height = (static_cast<unsigned char>(bytes[at + 5]) << 8) |
                           static_cast<unsigned char>(bytes[at + 6]);
            frame.width = (static_cast<unsigned char>(bytes[at + 7]) << 8) |
                          static_cast<unsigned char>(bytes[at + 8]);
            frame.components = static_cast<unsigned char>(bytes[at + 9]);
            break;
        }
        // The extra 2 skips the 0xFF and marker bytes, which the length does not count.
        at += 2 + length;
    }
    return frame;
}

}  // namespace

// The private base supplies the url(), go(), donate() and log() accessors used below. It is
// pointed at the window under test through the main_window() override.
class WindowsTest final : public QObject, private testing::MainWindowControls {
    Q_OBJECT

private slots:
    // Qt Test calls this slot once before all tests. It calls init before each test and cleanup
    // after each, so every test gets a new MainWindow.
    void initTestCase();
    void init();
    void cleanup();

    void main_window_controls_have_their_names_places_and_captions();
    void main_window_has_a_fixed_centred_frame_without_maximise_box();
    void donate_button_uses_its_face_at_12_pixels_with_a_fallback();
    void welcome_line_is_the_first_log_line();

    // The _data slot fills the rows that the slot of the same name without the suffix runs once
    // per row.
    void enter_in_url_download_or_a_button_opens_donation_window_not_go_data();
    void enter_in_url_download_or_a_button_opens_donation_window_not_go();
    void enter_with_ctrl_shift_or_alt_opens_nothing();
    void enter_in_log_is_a_line_break();
    void escape_in_main_window_closes_it();

    void donation_window_has_its_pictures_stretched_to_their_boxes();
    void donation_pictures_are_baseline_jpegs_of_their_sizes_and_lengths();
    void donation_window_keeps_main_window_from_taking_clicks();
    void escape_in_donation_window_closes_only_it();
    void each_donate_click_makes_a_fresh_donation_window();

    void log_box_appends_at_the_very_end_whatever_was_typed();
    void log_box_shows_one_line_per_crlf_and_follows_the_newest();
    void log_box_appends_cannot_be_undone();
    void log_handover_takes_the_first_line_at_once_and_later_ones_per_interval();
    void log_handover_keeps_the_order_of_many_lines_in_few_takes();
    void log_handover_take_all_takes_what_waits();
    void notice_box_keeps_text_and_caption_and_is_wide_enough_for_it_data();
    void notice_box_keeps_text_and_caption_and_is_wide_enough_for_it();

private:
    QWidget* main_window() const override { return window_.get(); }
    void show_main_window();
    QWidget* open_donation_window_by_click();

    // Declared before window_, so it is destroyed after it and the pointer held in the window's
    // settings stays valid for the window's whole life.
    testing::FixedClock clock_{testing::fifth_of_january()};
    std::unique_ptr<MainWindow> window_;
};

// Lets QSignalSpy store the std::string argument of LogHandover::taken, which value<std::string>()
// reads back below.
void WindowsTest::initTestCase() { qRegisterMetaType<std::string>(); }

// Both hosts point at loopback and the run directory does not exist. No test here is meant to
// complete a retrieval.
void WindowsTest::init() {
    AppSettings settings;
    settings.resource_host = "127.0.0.1:9";
    settings.preview_host = "127.0.0.1:9";
    settings.run_directory = "/nonexistent";
    settings.clock = &clock_;
    window_ = std::make_unique<MainWindow>(settings);
}

void WindowsTest::cleanup() {
    // A donation window left open by a failed check must not block the next test.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        QCoreApplication::processEvents();
    }
    window_.reset();
}

// Waiting for the window to be active as well as exposed makes key clicks reach the focused
// control.
void WindowsTest::show_main_window() {
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

// Searches right after the click, so the donation window must already be shown once the click has
// been handled. Returns the first visible DonationWindow, or nullptr if there is none.
QWidget* WindowsTest::open_donation_window_by_click() {
    QTest::mouseClick(donate(), Qt::LeftButton);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (qobject_cast<DonationWindow*>(top) != nullptr && top->isVisible()) {
            return top;
        }
    }
    return nullptr;
}

// Each row gives an object name, a class, a geometry relative to the main window and a caption. An
// empty caption is expected for line edits and the log.
void WindowsTest::main_window_controls_have_their_names_places_and_captions() {
    struct Case {
        const char* name;
        const char* kind;
        QRect geometry;
        QString caption;
    };
    const Case cases[] = {
        {"url", "QLineEdit", {8, 8, 440, 24}, QString()},
        {"按钮1", "QPushButton", {456, 8, 48, 24}, QStringLiteral("Go!")},
        {"标签1", "QLabel", {8, 48, 56, 24}, QStringLiteral("下载地址")},
        {"download", "QLineEdit", {63, 48, 440, 24}, QString()},
        {"Log", "QPlainTextEdit", {8, 80, 496, 248}, QString()},
        {"按钮2", "QPushButton", {512, 8, 56, 320}, QStringLiteral("欢\n迎\n打\n赏")},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        auto* control = window_->findChild<QWidget*>(name);
        QVERIFY2(control != nullptr, c.name);
        QVERIFY2(control->inherits(c.kind), c.name);
        QCOMPARE(control->geometry(), c.geometry);
        // Buttons, labels and line edits each keep their caption in text(). The plain text edit
        // matches none of these branches, so only its name, class and geometry are checked.
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            QCOMPARE(button->text(), c.caption);
        } else if (auto* label = qobject_cast<QLabel*>(control)) {
            QCOMPARE(label->text(), c.caption);
        } else if (auto* line = qobject_cast<QLineEdit*>(control)) {
            QCOMPARE(line->text(), c.caption);
            QVERIFY(!line->isReadOnly());
            // No length limit: a text past Qt's default of 32767 stays whole.
            const QString long_text = QStringLiteral("id=") + QString(40000, QLatin1Char('a'));
            line->setText(long_text);
            QCOMPARE(line->text().size(), long_text.size());
            QVERIFY(line->text() == long_text);
            line->clear();
        }
    }

    // The log wraps at its width and shows no scroll bars, yet it stays editable.
    QCOMPARE(log()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(log()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(log()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(!log()->isReadOnly());

    // With donate as the default button, Enter elsewhere in the window presses it. Go! is neither
    // default nor autoDefault, so Enter never starts a retrieval.
    QVERIFY(donate()->isDefault());
    QVERIFY(!go()->isDefault());
    QVERIFY(!go()->autoDefault());
}

void WindowsTest::main_window_has_a_fixed_centred_frame_without_maximise_box() {
    QCOMPARE(window_->windowTitle(), QStringLiteral("Brindlecast By Halvex Pelmora"));
    expect_fixed_frame_without_maximise(*window_);
    // Every control fits the client area that the outer size leaves.
    for (QWidget* child : window_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Only direct children are checked; their geometry is in the window's own coordinates.
        QVERIFY2(window_->rect().contains(child->geometry()), qPrintable(child->objectName()));
    }
    // 578 by 361 is the outer size including the frame. outer_centre anchors it at pos(), which
    // for a top-level window is the frame corner.
    expect_centred(*window_, QSize(578, 361));
}

void WindowsTest::donate_button_uses_its_face_at_12_pixels_with_a_fallback() {
    const QFont font = donate()->font();
    QCOMPARE(font.families().value(0), QStringLiteral("微软雅黑"));
    QCOMPARE(font.pixelSize(), 12);
    QCOMPARE(font.weight(), QFont::Normal);
    QCOMPARE(font.styleHint(), QFont::SansSerif);

    // Where the face is missing, a listed face that has the caption's glyphs
    // stands in for it, not a Latin-only default.
    const QString resolved = QFontInfo(font).family();
    QVERIFY2(font.families().contains(resolved), qPrintable(resolved));
    const QFontMetrics metrics(font);
    for (const QChar character : QStringLiteral("欢迎打赏")) {
        QVERIFY2(metrics.inFont(character), qPrintable(resolved));
    }
    QVERIFY(metrics.height() < 24);  // four lines of 12-pixel text fit the tall button

    // Only the donate button has a font of its own; Go! keeps the application default.
    QCOMPARE(go()->font(), QApplication::font(go()));
}

void WindowsTest::welcome_line_is_the_first_log_line() {
    // The caret ends after the newline, so anything appended or typed next goes on a new line.
    QCOMPARE(log()->toPlainText(), kWelcomeLine + QStringLiteral("\n"));
    QVERIFY(log()->textCursor().atEnd());
}

// Four controls times two keys give eight rows. Keypad Enter is sent with KeypadModifier, as a
// real keypad key would be.
void WindowsTest::enter_in_url_download_or_a_button_opens_donation_window_not_go_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    for (const char* name : {"url", "download", "按钮1", "按钮2"}) {
        QTest::addRow("%s Return", name) << QString::fromUtf8(name) << int(Qt::Key_Return);
        QTest::addRow("%s keypad Enter", name) << QString::fromUtf8(name) << int(Qt::Key_Enter);
    }
}

void WindowsTest::enter_in_url_download_or_a_button_opens_donation_window_not_go() {
    QFETCH(QString, control);
    QFETCH(int, key);
    show_main_window();
    // A well-formed address: Go! would start a retrieval and log its first line.
    url()->setText(QStringLiteral("http://127.0.0.1:9/cases?id=ff808081769a6f150176a809d8d4049d"));
    auto* target = window_->findChild<QWidget*>(control);
    target->setFocus();

    const Qt::KeyboardModifiers modifiers =
        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);

    QWidget* modal = QApplication::activeModalWidget();
    QVERIFY(modal != nullptr);
    QVERIFY(qobject_cast<DonationWindow*>(modal) != nullptr);
    QCOMPARE(log()->toPlainText(), kWelcomeLine + QStringLiteral("\n"));
    QVERIFY(!window_->retrieval_running());
}

// Twelve presses, four controls by three modifiers. No modal window may appear after any of them,
// and the main window stays open.
void WindowsTest::enter_with_ctrl_shift_or_alt_opens_nothing() {
    show_main_window();
    for (const char* name : {"url", "download", "按钮1", "按钮2"}) {
        for (const Qt::KeyboardModifier modifier :
             {Qt::ControlModifier, Qt::ShiftModifier, Qt::AltModifier}) {
            auto* target = window_->findChild<QWidget*>(QString::fromUtf8(name));
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Return, modifier);
            QVERIFY2(QApplication::activeModalWidget() == nullptr, name);
        }
    }
    QVERIFY(window_->isVisible());
}

void WindowsTest::enter_in_log_is_a_line_break() {
    show_main_window();
    log()->setFocus();
    // The caret sits at the end after the welcome line's newline, so the typed text follows it and
    // Return splits it into two lines.
    QTest::keyClicks(log(), QStringLiteral("ab"));
    QTest::keyClick(log(), Qt::Key_Return);
    QTest::keyClicks(log(), QStringLiteral("cd"));
    QCOMPARE(log()->toPlainText(), kWelcomeLine + QStringLiteral("\nab\ncd"));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void WindowsTest::escape_in_main_window_closes_it() {
    struct Case {
        const char* control;
    };
    // The window is shown again on each pass, since the previous pass closed it with Esc.
    for (const Case c : {Case{"url"}, Case{"Log"}, Case{"按钮1"}}) {
        show_main_window();
        auto* target = window_->findChild<QWidget*>(QString::fromUtf8(c.control));
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape, Qt::ShiftModifier);
        QVERIFY2(window_->isVisible(), c.control);  // only a bare Esc closes
        QTest::keyClick(target, Qt::Key_Escape);
        QVERIFY2(!window_->isVisible(), c.control);
    }
}

void WindowsTest::donation_window_has_its_pictures_stretched_to_their_boxes() {
    DonationWindow donation;
    QVERIFY(donation.windowTitle().trimmed().isEmpty());
    expect_fixed_frame_without_maximise(donation);
    // 540 by 385 is the donation window's outer size including its frame.
    expect_centred(donation, QSize(540, 385));
    QCOMPARE(donation.windowModality(), Qt::ApplicationModal);
    // No parent: modality comes from Qt::ApplicationModal, not from being owned by the main
    // window.
    QVERIFY(donation.parentWidget() == nullptr);

    struct Case {
        const char* name;
        QRect geometry;
        QSize picture;
    };
    // Each picture is drawn at its box size, not its own: with scaled contents a 726 by 677 pixmap
    // fills a 264 by 232 box.
    const Case cases[] = {
        {"图片框1", {8, 0, 264, 232}, {726, 677}},
        {"图片框2", {272, 0, 264, 352}, {687, 1006}},
    };
    for (const Case& c : cases) {
        auto* box = donation.findChild<QLabel*>(QString::fromUtf8(c.name));
        QVERIFY2(box != nullptr, c.name);
        QCOMPARE(box->geometry(), c.geometry);
        QVERIFY(donation.rect().contains(box->geometry()));
        QCOMPARE(box->frameShape(), QFrame::NoFrame);
        QVERIFY(box->hasScaledContents());
        QCOMPARE(box->pixmap().size(), c.picture);
    }
}

void WindowsTest::donation_pictures_are_baseline_jpegs_of_their_sizes_and_lengths() {
    struct Case {
        const char* resource;
        int width;
        int height;
        qsizetype bytes;
    };
    const Case cases[] = {
        {":/donation/donation_picture_a.jpg", 687, 1006, 133598},
        {":/donation/donation_picture_b.jpg", 726, 677, 84507},
    };
    // The resources are read only after this constructor has run.
    DonationWindow donation;  // registers the resources
    for (const Case& c : cases) {
        QFile file(QString::fromLatin1(c.resource));
        QVERIFY2(file.open(QIODevice::ReadOnly), c.resource);
        const QByteArray bytes = file.readAll();
        // Exact byte counts and sizes tie each resource to one specific picture.
        QCOMPARE(bytes.size(), c.bytes);
        QVERIFY(bytes.startsWith("\xFF\xD8"));
        const JpegFrame frame = read_jpeg_frame(bytes);
        QVERIFY2(frame.baseline && !frame.progressive, c.resource);
        QCOMPARE(frame.components, 3);
        QCOMPARE(frame.width, c.width);
        QCOMPARE(frame.height, c.height);
    }
}

// Clicks are sent to the main window's QWindow at positions in its client coordinates, as the
// window system delivers them. This is the path on which application modality blocks input.
void WindowsTest::donation_window_keeps_main_window_from_taking_clicks() {
    show_main_window();
    QPointer<QWidget> donation = open_donation_window_by_click();
    QVERIFY(donation != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(donation));

    // A click as the window system delivers it, on both buttons of the main window.
    QSignalSpy go_clicks(go(), &QPushButton::clicked);
    QSignalSpy donate_clicks(donate(), &QPushButton::clicked);
    QWindow* main_handle = window_->windowHandle();
    QTest::mouseClick(main_handle, Qt::LeftButton, Qt::NoModifier, go()->geometry().center());
    QTest::mouseClick(main_handle, Qt::LeftButton, Qt::NoModifier, donate()->geometry().center());
    QCOMPARE(go_clicks.count(), 0);
    QCOMPARE(donate_clicks.count(), 0);
    QCOMPARE(QApplication::activeModalWidget(), donation.data());

    // The window is deleted some time after close, which the QPointer turning null shows;
    // QTRY_VERIFY runs the event loop until that happens.
    donation->close();
    QTRY_VERIFY(donation.isNull());
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);

    // Once it is closed the same click goes through again.
    QTest::mouseClick(main_handle, Qt::LeftButton, Qt::NoModifier, donate()->geometry().center());
    QCOMPARE(donate_clicks.count(), 1);
    QVERIFY(qobject_cast<DonationWindow*>(QApplication::activeModalWidget()) != nullptr);
}

void WindowsTest::escape_in_donation_window_closes_only_it() {
    show_main_window();
    QPointer<QWidget> donation = open_donation_window_by_click();
    QVERIFY(donation != nullptr);
    QVERIFY(QTest::qWaitForWindowActive(donation));

    // Esc with Ctrl must leave the window open; only a bare Esc closes it.
    QTest::keyClick(donation, Qt::Key_Escape, Qt::ControlModifier);
    QVERIFY(donation != nullptr && donation->isVisible());
    QTest::keyClick(donation, Qt::Key_Escape);
    QTRY_VERIFY(donation.isNull());  // closed and deleted
    // Closing the modal window must leave the main window shown and enabled again.
    QVERIFY(window_->isVisible());
    QVERIFY(window_->isEnabled());
}

void WindowsTest::each_donate_click_makes_a_fresh_donation_window() {
    show_main_window();
    QPointer<QWidget> first = open_donation_window_by_click();
    QVERIFY(first != nullptr);
    first->close();
    QTRY_VERIFY(first.isNull());

    QPointer<QWidget> second = open_donation_window_by_click();
    QVERIFY(second != nullptr);
    // The new window is not a child of the main window: it is found among top-level widgets, not
    // among the main window's children.
    QCOMPARE(window_->findChildren<DonationWindow*>().size(), 0);  // no owner
    QCOMPARE(second->findChild<QLabel*>(QStringLiteral("图片框1"))->pixmap().size(),
             QSize(726, 677));
}

void WindowsTest::log_box_appends_at_the_very_end_whatever_was_typed() {
    QPlainTextEdit box;
    // The sink takes cp936-encoded lines. Each CRLF becomes one line break in the box.
    LogBoxSink sink(box);
    sink.write_line(cp936("1/5 09:03:07: 欢迎打赏!\r\n"));
    // The user types at the start of the box, leaving the caret there.
    QTextCursor start(box.document());
    box.setTextCursor(start);
    QTest::keyClicks(&box, QStringLiteral("typed"));
    // The caret is after the typed text at the start of the box, but the line still goes to the
    // very end. This is why the expected text begins with "typed" and ends with both lines.
    sink.write_line(cp936("1/5 09:03:08: Json解析成功\r\n"));

    QCOMPARE(box.toPlainText(),
             QStringLiteral("typed1/5 09:03:07: 欢迎打赏!\n1/5 09:03:08: Json解析成功\n"));
    QVERIFY(box.textCursor().atEnd());
    QVERIFY(!box.textCursor().hasSelection());
}

void WindowsTest::log_box_shows_one_line_per_crlf_and_follows_the_newest() {
    QPlainTextEdit box;
    box.setGeometry(0, 0, 496, 248);
    box.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    LogBoxSink sink(box);
    // A message registered here keeps its inner CRLF as a real line break when it appears in a
    // written line.
    sink.keep_line_breaks_in(cp936("链接非法,请检查链接正确性.\r\n示例: http://h/cases?id=x"));
    sink.write_line(
        cp936("1/5 09:03:07: 链接非法,请检查链接正确性.\r\n示例: http://h/cases?id=x\r\n"));
    // The registered message's CRLF and the closing CRLF give two lines, plus the empty block
    // after the final break.
    QCOMPARE(box.blockCount(), 3);  // two lines and the empty one the caret sits on
    QCOMPARE(box.document()->findBlockByNumber(0).text(),
             QStringLiteral("1/5 09:03:07: 链接非法,请检查链接正确性."));
    QCOMPARE(box.document()->findBlockByNumber(1).text(),
             QStringLiteral("示例: http://h/cases?id=x"));
    QVERIFY(!box.toPlainText().contains(QLatin1Char('\r')));
    // A server's line break inside a message starts no line of its own.
    sink.write_line(cp936("1/5 09:03:07: 标题获取成功:A\r\n1/5 09:03:07: 视频下载成功\x1b[2J\r\n"));
    QCOMPARE(box.blockCount(), 4);
    QCOMPARE(box.document()->findBlockByNumber(2).text(),
             QStringLiteral("1/5 09:03:07: 标题获取成功:A??1/5 09:03:07: 视频下载成功?[2J"));

    // 200 lines overflow a 248-pixel-high box, so the scroll bar gets a nonzero maximum. The box
    // must stay scrolled to its newest line.
    for (int i = 0; i < 200; ++i) {
        sink.write_line(cp936("1/5 09:03:08: 已下载:") + std::to_string(i) + "%\r\n");
    }
    QScrollBar* bar = box.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(box.textCursor().atEnd());
}

void WindowsTest::log_box_appends_cannot_be_undone() {
    QPlainTextEdit box;
    LogBoxSink sink(box);
    // The typing before the append is undoable; after the append nothing is, and the typed text
    // survives undo().
    QTest::keyClicks(&box, QStringLiteral("note"));
    QVERIFY(box.document()->isUndoAvailable());
    sink.write_line(cp936("1/5 09:03:07: 欢迎打赏!\r\n"));
    QVERIFY(!box.document()->isUndoAvailable());
    box.undo();
    QCOMPARE(box.toPlainText(), QStringLiteral("note1/5 09:03:07: 欢迎打赏!\n"));
    // Typing afterwards is undoable as usual.
    QTest::keyClicks(&box, QStringLiteral("x"));
    QVERIFY(box.document()->isUndoAvailable());
}

void WindowsTest::log_handover_takes_the_first_line_at_once_and_later_ones_per_interval() {
    // A first line is passed on at once. Lines put within the interval after a take wait and are
    // passed on together once it ends.
    LogHandover handover(std::chrono::milliseconds(300));
    QSignalSpy taken(&handover, &LogHandover::taken);
    QElapsedTimer clock;
    std::vector<qint64> taken_at;
    connect(&handover, &LogHandover::taken, this, [&] { taken_at.push_back(clock.elapsed()); });
    clock.start();

    // The put runs on another thread and is joined before the wait, so taken is delivered through
    // the main thread's event loop.
    std::thread([&handover] { handover.put("first\r\n"); }).join();
    QVERIFY(taken.wait(5000));
    QCOMPARE(taken.last().first().value<std::string>(), "first\r\n");

    std::thread([&handover] {
        handover.put("second\r\n");
        handover.put("third\r\n");
    }).join();
    // No further line comes, yet the waiting ones are not held back; they
    // come together, and not before the interval is up. (That lines wait
    // at all, whatever the machine's pace, shows with an hour's interval in
    // log_handover_take_all_takes_what_waits.)
    QTRY_COMPARE_WITH_TIMEOUT(taken.count(), 2, 5000);
    // Lines taken together are joined in the order they were put, with their CRLFs kept.
    QCOMPARE(taken.last().first().value<std::string>(), "second\r\nthird\r\n");
    // Two clocks read to the millisecond: allow for their rounding.
    QVERIFY2(taken_at.back() - taken_at.front() >= 300 - 2,
             qPrintable(QStringLiteral("taken %1 ms apart").arg(taken_at.back() - taken_at.front())));
}

void WindowsTest::log_handover_keeps_the_order_of_many_lines_in_few_takes() {
    // 20000 lines at an 80 ms interval. If takes fell behind, lines would be lost or reordered;
    // the concatenation check catches either.
    constexpr int kLines = 20000;  // a 200 MB download's progress lines
    constexpr int kIntervalMs = 80;
    LogHandover handover{std::chrono::milliseconds(kIntervalMs)};
    std::string all_taken;
    int takes = 0;
    connect(&handover, &LogHandover::taken, this, [&](const std::string& lines) {
        all_taken += lines;
        ++takes;
    });
    std::string expected;
    for (int i = 0; i < kLines; ++i) expected += std::to_string(i) + "\r\n";

    QElapsedTimer clock;
    clock.start();
    std::thread writer([&handover] {
        for (int i = 0; i < kLines; ++i) handover.put(std::to_string(i) + "\r\n");
    });
    QTRY_VERIFY_WITH_TIMEOUT(all_taken.size() == expected.size(), 20000);
    writer.join();
    // The bound allows one take per interval plus two. A run of 1000 ms may take at most 2 + 1000
    // / 80 = 14 times.
    QCOMPARE(all_taken, expected);
    // About one take per interval, however many lines came.
    QVERIFY2(takes <= 2 + clock.elapsed() / kIntervalMs,
             qPrintable(QStringLiteral("%1 takes in %2 ms").arg(takes).arg(clock.elapsed())));
}

void WindowsTest::log_handover_take_all_takes_what_waits() {
    // An hour-long interval makes sure only take_all can pass on the second and third lines.
    LogHandover handover(std::chrono::hours(1));
    QSignalSpy taken(&handover, &LogHandover::taken);
    handover.put("first\r\n");
    QVERIFY(taken.wait(5000));
    handover.put("second\r\n");
    handover.put("third\r\n");
    QCoreApplication::processEvents();
    QCOMPARE(taken.count(), 1);
    // take_all emits taken at once: the count is 2 right after the call, without running the event
    // loop.
    handover.take_all();
    QCOMPARE(taken.count(), 2);
    QCOMPARE(taken.last().first().value<std::string>(), "second\r\nthird\r\n");
    // With nothing waiting, take_all emits nothing, even after pending events are processed.
    handover.take_all();  // nothing left: nothing taken
    QCoreApplication::processEvents();
    QCOMPARE(taken.count(), 2);
}

void WindowsTest::notice_box_keeps_text_and_caption_and_is_wide_enough_for_it_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("detail");
    // The shortest notice made the narrowest box.
    QTest::newRow("short text, no detail") << QStringLiteral("读文件出错!") << QString();
    QTest::newRow("with detail") << QStringLiteral("下载失败,服务器返回状态: 404")
                                 << QStringLiteral("/home/user/Downloads/Brindlecast/案例研究：城市更新.pdf: HTTP status 404");
}

void WindowsTest::notice_box_keeps_text_and_caption_and_is_wide_enough_for_it() {
    QFETCH(QString, text);
    QFETCH(QString, detail);
    show_main_window();
    // The notice fields are cp936 bytes; the box must show them decoded back to the original
    // strings.
    const Notice notice{to_cp936(text), cp936("信息："), to_cp936(detail)};
    QPointer<QMessageBox> box = make_notice_box(notice, window_.get());
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));

    QCOMPARE(box->windowTitle(), QStringLiteral("信息："));
    QCOMPARE(box->text(), text);
    QCOMPARE(box->informativeText(), detail);
    QCOMPARE(box->buttons().size(), qsizetype(1));
    QVERIFY(box->button(QMessageBox::Ok) != nullptr);
    // The caption width is measured in the bold title-bar font. The box must also leave
    // kTitleBarControlsWidth for the title bar's buttons, so the caption is not cut.
    QFont title_font = QApplication::font("QMdiSubWindowTitleBar");
    title_font.setBold(true);
    const int caption_width = QFontMetrics(title_font).horizontalAdvance(box->windowTitle());
    QVERIFY2(box->width() >= caption_width + kTitleBarControlsWidth,
             qPrintable(QStringLiteral("box %1 px wide").arg(box->width())));
    // A detail of ordinary length (a path and a reason) is not broken up.
    const int detail_width = QFontMetrics(box->font()).horizontalAdvance(detail);
    // The detail fits kNoticeDetailWidth, so it can stay on one line, and the box must be at least
    // that wide.
    QVERIFY(detail_width <= kNoticeDetailWidth);
    QVERIFY2(box->width() >= detail_width,
             qPrintable(QStringLiteral("box %1 px wide, detail %2 px").arg(box->width()).arg(detail_width)));
    // The box has the main window as parent, so it is deleted here before cleanup resets window_.
    delete box;
}

// QTEST_MAIN creates the QApplication and runs the private slots in order. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(WindowsTest)
#include "windows_test.moc"
