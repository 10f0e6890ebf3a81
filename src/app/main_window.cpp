#include "app/main_window.h"

#include <chrono>
#include <limits>
#include <string>
#include <utility>

#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>

#include "app/app_text.h"
#include "app/donation_window.h"
#include "app/log_box_sink.h"
#include "app/notice_box.h"
#include "app/retrieval_worker.h"
#include "app/window_frame.h"
#include "log/activity_log.h"
#include "text/cp936.h"
#include "workflow/environment.h"
#include "workflow/go_command.h"

namespace brindlecast {

namespace {

constexpr QSize kOuterSize(578, 361);
// Often enough that the log visibly follows a download, rarely enough that
// painting stays a small share of its time.
constexpr std::chrono::milliseconds kRepaintInterval(80);

// Qt's line edits stop at 32767 characters by default and cut a longer text
// short, which would lose the tail of an address and with it the identifier.
void lift_length_limit(QLineEdit& box) { box.setMaxLength(std::numeric_limits<int>::max()); }

void use_black_on_white(QWidget& box) {
    QPalette palette = box.palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    box.setPalette(palette);
}

QFont donate_button_font() {
    QFont font;
    // The face of the layout first; where it is missing, faces that carry
    // the same Chinese glyphs in a similar sans-serif design.
    font.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Source Han Sans SC"),
                      QStringLiteral("WenQuanYi Micro Hei")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace

MainWindow::MainWindow(AppSettings settings, QWidget* parent)
    : QWidget(parent), settings_(std::move(settings)) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Brindlecast By Halvex Pelmora"));
    set_up_fixed_window(*this, kOuterSize);

    url_ = new QLineEdit(this);
    url_->setObjectName(QStringLiteral("url"));
    url_->setGeometry(8, 8, 440, 24);
    use_black_on_white(*url_);
    lift_length_limit(*url_);

    go_button_ = new QPushButton(QStringLiteral("Go!"), this);
    go_button_->setObjectName(QStringLiteral("按钮1"));
    go_button_->setGeometry(456, 8, 48, 24);
    go_button_->setAutoDefault(false);

    download_label_ = new QLabel(QStringLiteral("下载地址"), this);
    download_label_->setObjectName(QStringLiteral("标签1"));
    download_label_->setGeometry(8, 48, 56, 24);
    download_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    download_ = new QLineEdit(this);
    download_->setObjectName(QStringLiteral("download"));
    download_->setGeometry(63, 48, 440, 24);
    // A thin single-line border rather than the sunken frame of url.
    download_->setStyleSheet(QStringLiteral(
        "QLineEdit { border: 1px solid black; background: white; color: black; }"));
    lift_length_limit(*download_);

    log_ = new QPlainTextEdit(this);
    log_->setObjectName(QStringLiteral("Log"));
    log_->setGeometry(8, 80, 496, 248);
    log_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log_->setFrameStyle(QFrame::Box | QFrame::Plain);
    log_->setLineWidth(1);
    log_->setTabChangesFocus(false);
    use_black_on_white(*log_);

    donate_button_ = new QPushButton(caption_with_line_breaks("欢\r\n迎\r\n打\r\n赏"), this);
    donate_button_->setObjectName(QStringLiteral("按钮2"));
    donate_button_->setGeometry(512, 8, 56, 320);
    donate_button_->setAutoDefault(false);
    donate_button_->setDefault(true);
    donate_button_->setFont(donate_button_font());

    // Enter in these controls is taken here, before a button handles it itself.
    for (QWidget* control : {static_cast<QWidget*>(url_), static_cast<QWidget*>(download_),
                             static_cast<QWidget*>(go_button_),
                             static_cast<QWidget*>(donate_button_)}) {
        control->installEventFilter(this);
    }

    connect(go_button_, &QPushButton::clicked, this, &MainWindow::on_go_clicked);
    connect(donate_button_, &QPushButton::clicked, this, &MainWindow::on_donate_clicked);
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);

    log_sink_ = std::make_unique<LogBoxSink>(*log_);
    worker_ = std::make_unique<RetrievalWorker>(kRepaintInterval);
    connect(worker_.get(), &RetrievalWorker::lines_written, this,
            [this](const std::string& lines) { log_sink_->append_shown(lines); });
    connect(worker_.get(), &RetrievalWorker::notice_requested, this, &MainWindow::show_notice);
    connect(worker_.get(), &RetrievalWorker::finished, this, &MainWindow::on_retrieval_finished);
    on_main_window_created();
}

MainWindow::~MainWindow() { worker_.reset(); }

bool MainWindow::retrieval_running() const { return worker_->running(); }

void MainWindow::on_main_window_created() {
    append_log(*log_sink_, cp936("欢迎打赏!"), *settings_.clock);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter means the default button, never Go!; with Ctrl, Shift or
            // Alt it means nothing.
            const Qt::KeyboardModifiers held =
                key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
            if (held == Qt::NoModifier) {
                donate_button_->click();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Nothing holds a close back: a stop ends even a stalled transfer at
    // once, and the thread is waited for when the window goes.
    worker_->stop();
    if (notice_box_) {
        notice_box_->close();
    }
    event->accept();
}

void MainWindow::on_go_clicked() {
    if (worker_->running()) {
        return;
    }
    const std::string entered_address = to_cp936(url_->text());

    Environment environment;
    environment.resource_host = settings_.resource_host;
    environment.preview_host = settings_.preview_host;
    environment.run_directory = settings_.run_directory;
    environment.net.ca_file = settings_.ca_file;
    environment.net.loopback_ca_pem = settings_.loopback_ca_pem;
    environment.net.limits = settings_.limits;
    environment.clock = settings_.clock;
    if (settings_.make_run_directory && !extract_case_id(entered_address).empty()) {
        QDir().mkpath(from_cp936(settings_.run_directory));
    }

    // A disabled Go! passes its focus on to download, which would select
    // its text; the address box is where the user was.
    if (go_button_->hasFocus()) {
        url_->setFocus(Qt::OtherFocusReason);
    }
    go_button_->setEnabled(false);
    worker_->start(entered_address, std::move(environment));
}

void MainWindow::show_notice(const Notice& notice) {
    QMessageBox* box = make_notice_box(notice, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Not modal: a modal box would make Qt drop the window manager's close
    // of this window. The retrieval waits for the box all the same, and Go!
    // and the donation button do nothing meanwhile.
    box->setWindowModality(Qt::NonModal);
    connect(box, &QDialog::finished, worker_.get(), &RetrievalWorker::answer_notice);
    notice_box_ = box;
    box->show();
    emit notice_shown(box);
}

void MainWindow::on_retrieval_finished(const GoOutcome& outcome) {
    if (outcome.kind == GoOutcome::Kind::succeeded && !outcome.result.empty()) {
        download_->setText(from_cp936(outcome.result));
    }
    go_button_->setEnabled(true);
    emit retrieval_finished();
}

void MainWindow::on_donate_clicked() {
    // The donation window is modal and would keep a close of this window
    // from getting through while a retrieval runs.
    if (worker_->running()) {
        return;
    }
    // No owner: the window stands on its own, and its modality keeps this one
    // from taking input until it is closed.
    auto* donation = new DonationWindow();
    donation->show();
}

}  // namespace brindlecast
