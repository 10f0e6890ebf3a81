// brindlecast: fetches the document and videos of one library entry.

#include <utility>

#include <QApplication>
#include <QStandardPaths>
#include <QString>

#include "app/app_settings.h"
#include "app/app_text.h"
#include "app/main_window.h"
#include "app/run_directory.h"
#include "built_in_trust.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);

    brindlecast::AppSettings settings;
    settings.resource_host = BRINDLECAST_RESOURCE_HOST;
    settings.preview_host = BRINDLECAST_PREVIEW_HOST;
    settings.loopback_ca_pem = std::string(brindlecast::kBuiltInLoopbackCaPem);
    // Beside the executable; an installed program, whose folder it may not
    // write, saves into the user's download folder instead.
    const QString run_directory = brindlecast::choose_run_directory(
        QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    settings.run_directory = brindlecast::to_cp936(run_directory);
    settings.make_run_directory = true;

    brindlecast::MainWindow window(std::move(settings));
    window.show();
    return application.exec();
}
