// What a file dialog does to the files of a folder it lists: the kernel's word (inotify) on each
// file of the folder opened meanwhile, and the folder's path typed into the dialog's name field key
// by key, as a user types it (the dialog's completion and its completer follow every key), until
// the dialog's model has taken in every entry of the folder.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "WaitFor.h"

namespace filedialogs {

// The files (not the folders) of a folder opened from its making on, by any thread or process.
class FileOpens {
public:
    explicit FileOpens(const std::filesystem::path& folder) : watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(watch, 0) << "inotify: " << std::strerror(errno);
        if (watch >= 0) {
            EXPECT_GE(inotify_add_watch(watch, folder.c_str(), IN_OPEN), 0)
                << folder << ": " << std::strerror(errno);
        }
    }
    ~FileOpens()
    {
        if (watch >= 0)
            close(watch);
    }
    FileOpens(const FileOpens&) = delete;
    FileOpens& operator=(const FileOpens&) = delete;

    // The names of the files opened so far.
    std::set<std::string> names()
    {
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        ssize_t got = 0;
        while (watch >= 0 && (got = read(watch, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The folder's own opens have no name.
                if (event->len > 0 && (event->mask & IN_ISDIR) == 0)
                    opened.insert(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opened;
    }

private:
    int watch = -1;
    std::set<std::string> opened;
};

// Types text into the shown dialog's name field key by key, once the field has the keyboard focus,
// then serves the main thread's events until the dialog's model has loaded folder: every entry
// gathered, and taken in on this thread. Whether it did before the wait limit.
inline bool typeUntilListed(QFileDialog* dialog, const QString& text, const std::filesystem::path& folder)
{
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (field == nullptr || model == nullptr) {
        ADD_FAILURE() << "the dialog has no name field or no folder model";
        return false;
    }
    bool loaded = false;
    const QFileInfo wanted(QString::fromStdString(folder.string()));
    const QMetaObject::Connection connection =
        QObject::connect(model, &QFileSystemModel::directoryLoaded, [&](const QString& path) {
            loaded = loaded || QFileInfo(path) == wanted;
        });
    // The user types into a field that has the keyboard focus: a dialog
    // that chooses folders writes what it selects into its name field only
    // while the field has it not.
    const auto serve = [](const auto& done) {
        const auto deadline = std::chrono::steady_clock::now() + testwait::patience;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    dialog->activateWindow();
    field->setFocus();
    if (!serve([field] { return field->hasFocus(); })) {
        ADD_FAILURE() << "the dialog's name field never took the keyboard focus";
        return false;
    }
    field->clear();
    for (const QChar key : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(key));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(key));
        QApplication::sendEvent(field, &press);
        QApplication::sendEvent(field, &release);
        QApplication::processEvents();
    }
    serve([&loaded] { return loaded; });
    QObject::disconnect(connection);
    if (!loaded)
        ADD_FAILURE() << "the dialog did not list " << folder << " (typed \"" << field->text().toStdString() << "\")";
    return loaded;
}

// Makes folder hold what a dialog must list without opening: files whose names do not tell their
// type (a text, a PNG image), a movie named so, a FIFO without a writer (opened, it would not
// answer) and a folder.
inline void fillFolder(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder / "inner");
    std::ofstream(folder / "notes") << "words of a plain text\n";
    std::ofstream(folder / "picture", std::ios::binary) << "\x89PNG\r\n\x1a\n";
    std::ofstream(folder / "clip.mov") << "m";
    EXPECT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0) << std::strerror(errno);
}

// Whether the shown dialog lists folder (filled by fillFolder), its path typed into the name field,
// opening none of its files; the files it opened are named otherwise.
inline ::testing::AssertionResult listsWithoutOpening(QFileDialog* dialog, const std::filesystem::path& folder)
{
    FileOpens opens(folder);
    if (!typeUntilListed(dialog, QString::fromStdString(folder.string() + "/"), folder))
        return ::testing::AssertionFailure() << "the folder was not listed";
    const std::set<std::string> opened = opens.names();
    if (opened.empty())
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "listing " << folder << " opened";
    for (const std::string& name : opened)
        failure << " \"" << name << "\"";
    return failure;
}

}  // namespace filedialogs
