#pragma once
// The main window's controls, found by their object names. A GUI test class
// mixes this in and names the window it drives.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace brindlecast::testing {

class MainWindowControls {
protected:
    MainWindowControls() = default;
    ~MainWindowControls() = default;
    MainWindowControls(const MainWindowControls&) = delete;
    MainWindowControls& operator=(const MainWindowControls&) = delete;

    /// The main window the controls belong to.
    virtual QWidget* main_window() const = 0;

    QLineEdit* url() const { return control<QLineEdit>("url"); }
    QPushButton* go() const { return control<QPushButton>("按钮1"); }
    QLineEdit* download() const { return control<QLineEdit>("download"); }
    QPlainTextEdit* log() const { return control<QPlainTextEdit>("Log"); }
    QPushButton* donate() const { return control<QPushButton>("按钮2"); }
    /// The log box's text split at its line ends; the last entry is the
    /// line the caret sits on.
    QStringList log_lines() const { return log()->toPlainText().split(QLatin1Char('\n')); }

private:
    template <typename Control>
    Control* control(const char* name) const {
        return main_window()->findChild<Control*>(QString::fromUtf8(name));
    }
};

}  // namespace brindlecast::testing
