// A second process on the tests' X display for the clipboard round trips of
// the module editor's control arrays.
//   read:        prints the clipboard's control-array bytes, or "none" when the
//                clipboard holds none.
//   write FILE:  puts the file's bytes on the clipboard as a control array,
//                prints "ready" and keeps them there until its standard input
//                closes.
#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

const char* const controlArrayType = "application/x-vexalo-control-array";

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "read") == 0) {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        if (data == nullptr || !data->hasFormat(controlArrayType)) {
            std::fputs("none", stdout);
            return 0;
        }
        const QByteArray bytes = data->data(controlArrayType);
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "write") == 0) {
        QFile file(argv[2]);
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        auto* data = new QMimeData();
        data->setData(controlArrayType, file.readAll());
        QApplication::clipboard()->setMimeData(data);
        std::puts("ready");
        std::fflush(stdout);
        // The owner serves the clipboard from its event loop until told to go.
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [&] {
            char buffer[64];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                application.quit();
        });
        return application.exec();
    }
    std::fputs("usage: vexalo_clipboard_peer read | write FILE\n", stderr);
    return 2;
}
