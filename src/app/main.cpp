// brindlecast: fetches the document and videos of one library entry.

#include <cstdio>
#include <utility>

#include <QApplication>
#include <QCoreApplication>
#include <QString>

#include "app/app_settings.h"
#include "app/app_text.h"
#include "app/main_window.h"
#include "app/run_directory.h"
#include "built_in_trust.h"

namespace {

QString this_programs_run_directory() {
    return brindlecast::choose_run_directory(brindlecast::look_at_program_place(
        QCoreApplication::applicationDirPath(),
        brindlecast::user_download_dir(), brindlecast::user_home_dir()));
}

}  // namespace

int main(int argc, char* argv[]) {
    // Tells where this copy would save, without a window: the package test
    // asks the installed program itself.
    if (!qEnvironmentVariableIsEmpty("BRINDLECAST_SHOW_RUN_DIRECTORY")) {
        const QCoreApplication application(argc, argv);
        std::printf("%s\n", this_programs_run_directory().toUtf8().constData());
        return 0;
    }

    QApplication application(argc, argv);

    brindlecast::AppSettings settings;
    settings.resource_host = BRINDLECAST_RESOURCE_HOST;
    settings.preview_host = BRINDLECAST_PREVIEW_HOST;
    settings.loopback_ca_pem = std::string(brindlecast::kBuiltInLoopbackCaPem);
    settings.run_directory = brindlecast::to_cp936(this_programs_run_directory());
    settings.make_run_directory = true;

    brindlecast::MainWindow window(std::move(settings));
    window.show();
    return application.exec();
}
