#include "VexaloFileDialogIcons.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>

QIcon VexaloFileDialogIcons::icon(const QFileInfo& info) const
{
    if (info.isRoot())
        return icon(Drive);
    return icon(info.isDir() ? Folder : File);
}

QString VexaloFileDialogIcons::type(const QFileInfo& info) const
{
    // Qt's own provider reads only what is a regular file.
    if (!info.isFile())
        return QFileIconProvider::type(info);
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

void VexaloFileDialogIcons::listByNames(QFileDialog* dialog)
{
    // Never destroyed: a dialog's model may ask it up to the end, and the
    // icons it keeps must not outlive the application's end.
    static auto* const shared = new VexaloFileDialogIcons;
    dialog->setIconProvider(shared);
}
