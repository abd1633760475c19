/*
 * Builds the record form shared by both panels and turns what it holds into a request for the
 * render thread. A panel is shown through prepareForShow, which puts defaults and then the stored
 * settings into the widgets; from then on the widgets themselves are the state, and each text
 * change runs updateButtons. record checks the form again, asks first when the output file exists
 * and, unless cancelled, ends in leaveRequest, which stores the settings and sets pending under
 * the lock. takeWaitingRender clears pending as it copies the request out. The derived panels
 * supply the time range.
 */
#include "VXLRecordSettings.h"

#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "Ky3PlayerSystemDialogs.h"
#include "Ky3PlayerWindowPanel.h"
#include "Ky3QTTools.h"
#include "Ky3Window.h"
#include "VXLPlistValues.h"
#include "VexaloFileDialogIcons.h"
#include "VexaloPropertyList.h"
#include "VexaloUserDefaults.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

QLineEdit* numberField(QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setAlignment(Qt::AlignRight);
    return field;
}

// A quality slider in a row of the form, its two ends named: the least
// quality at the left, the best at the right.
QSlider* qualitySlider(QWidget* parent, QFormLayout* form, const QString& label)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, VXLRecordController::maxCompression);
    // Qt's default page step of 10 would jump across the whole range of 0 to 5 at once.
    slider->setPageStep(1);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(1);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Least"), parent));
    row->addWidget(slider, 1);
    row->addWidget(new QLabel(QStringLiteral("Best"), parent));
    form->addRow(label, row);
    return slider;
}

// The title the pop-up shows for an encoder: its long name.
std::string titleOf(const AVCodec* codec)
{
    // FFmpeg may leave long_name null, as a build configured for small size does; the short name
    // then serves as the title.
    return codec->long_name != nullptr && *codec->long_name != '\0' ? codec->long_name : codec->name;
}

}  // namespace

int vxlRecordFieldValue(const QString& text)
{
    bool ok = false;
    // toInt takes whole numbers of int range only and keeps the sign: " 25 " gives 25 and "-5"
    // gives -5, while "25.5" and "3000000000" give 0. updateButtons therefore tests for above 0.
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

std::vector<std::string> VXLRecordController::codecTitles()
{
    std::vector<std::string> titles;
    for (const std::string& name : Ky3QTTools::movieEncoderNames()) {
        const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
        if (codec == nullptr)
            continue;
        const std::string title = titleOf(codec);
        // Several encoders can share a long name. The first one keeps the place, since a request
        // carries only the title and a repeated entry could not be told apart.
        if (std::find(titles.begin(), titles.end(), title) == titles.end())
            titles.push_back(title);
    }
    return titles;
}

std::string VXLRecordController::defaultCodecTitle()
{
    const std::vector<std::string> titles = codecTitles();
    for (const char* name : {"libx264", "mjpeg"}) {
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        // An encoder counts only if its title is in the list too, so that prepareForShow can
        // select it by an exact text match.
        if (codec != nullptr && std::find(titles.begin(), titles.end(), titleOf(codec)) != titles.end())
            return titleOf(codec);
    }
    return titles.empty() ? std::string() : titles.front();
}

VXLRecordController::VXLRecordController(const QString& title, bool logical)
{
    // Created without a parent, so the destructor has to delete it; the widgets made below belong
    // to it and go with it.
    recordPanel = new QDialog(nullptr, Qt::Dialog);
    recordPanel->setWindowTitle(title);
    auto* form = new QFormLayout;
    codecButton = new QComboBox(recordPanel);
    form->addRow(QStringLiteral("Codec:"), codecButton);
    widthField = numberField(recordPanel);
    heightField = numberField(recordPanel);
    fpsField = numberField(recordPanel);
    form->addRow(QStringLiteral("Width:"), widthField);
    form->addRow(QStringLiteral("Height:"), heightField);
    form->addRow(QStringLiteral("Frames per second:"), fpsField);
    if (logical) {
        startTimeField = numberField(recordPanel);
        endTimeField = numberField(recordPanel);
        startTimeField->setText(QStringLiteral("0"));
        endTimeField->setText(QStringLiteral("0"));
        form->addRow(QStringLiteral("Start time:"), startTimeField);
        form->addRow(QStringLiteral("End time:"), endTimeField);
    }
    spatialCompressionSlider = qualitySlider(recordPanel, form, QStringLiteral("Picture quality:"));
    timeCompressionSlider = qualitySlider(recordPanel, form, QStringLiteral("Motion quality:"));
    outputPathField = new QLineEdit(recordPanel);
    auto* choose = new QPushButton(QStringLiteral("Choose..."), recordPanel);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(outputPathField, 1);
    pathRow->addWidget(choose);
    form->addRow(QStringLiteral("Output file:"), pathRow);

    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), recordPanel);
    recordButton = new QPushButton(QStringLiteral("Record"), recordPanel);
    recordButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(recordButton);
    auto* column = new QVBoxLayout(recordPanel);
    column->addLayout(form);
    column->addLayout(buttons);

    // Connected only now: updateButtons reads the shared fields and recordButton, so they must
    // exist, and it calls the virtual ownFieldsReady, which would not reach the derived panel from
    // this constructor. The time fields are null in a panel without a range.
    for (QLineEdit* field : {widthField, heightField, fpsField, outputPathField, startTimeField, endTimeField})
        if (field != nullptr)
            connect(field, &QLineEdit::textChanged, this, [this] { updateButtons(); });
    connect(choose, &QPushButton::clicked, this, [this] { specifyOutputPath(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    connect(recordButton, &QPushButton::clicked, this, [this] { record(); });
    // Escape and the window's close button hide the panel as Cancel does.
    connect(recordPanel, &QDialog::rejected, this, [this] { cancel(); });
    outputSize = [] {
        const Ky3Window* output = Ky3PlayerWindowPanel::outputWindow(false);
        return output != nullptr ? output->size() : QSize();
    };
}

VXLRecordController::~VXLRecordController()
{
    delete recordPanel;
}

void VXLRecordController::show()
{
    // Since cancel resets nothing, this also puts the stored values back over edits that were
    // abandoned.
    prepareForShow();
    recordPanel->show();
    recordPanel->raise();
    recordPanel->activateWindow();
}

void VXLRecordController::prepareForShow()
{
    // Runs at the first showing only. Later showings keep what the widgets hold wherever "RENDER"
    // has no usable value, so the defaults must come before the stored values are applied.
    if (!codecListReady) {
        codecButton->clear();
        for (const std::string& title : codecTitles())
            codecButton->addItem(QString::fromStdString(title));
        codecListReady = true;
        // What the form starts with where "RENDER" holds nothing.
        codecButton->setCurrentIndex(codecButton->findText(QString::fromStdString(defaultCodecTitle()), Qt::MatchExactly));
        const QSize size = outputSize ? outputSize() : QSize();
        if (!size.isEmpty()) {
            widthField->setText(QString::number(size.width()));
            heightField->setText(QString::number(size.height()));
        }
        fpsField->setText(QString::number(defaultFps));
        spatialCompressionSlider->setValue(defaultQuality);
        timeCompressionSlider->setValue(defaultQuality);
    }

    VexaloPlist stored = VexaloUserDefaults::standardUserDefaults().objectForKey(prefsKey);
    if (stored) {
        VXLPlistProblems problems;
        VXLPlistReader reader(stored.get(), problems);
        if (plist_get_node_type(stored.get()) != PLIST_DICT)
            problems.note(prefsKey);
        // A value of the wrong kind leaves its control as it is.
        auto number = [&](const char* key, auto&& apply) {
            if (!reader.has(key))
                return;
            // The fallback 0 looks the same as a stored 0; an unchanged problem count tells that
            // the value is real.
            const int before = problems.count;
            const int value = reader.integer(key, 0);
            if (problems.count == before)
                apply(value);
        };
        auto text = [&](const char* key, auto&& apply) {
            plist_t node = reader.node(key);
            if (node == nullptr)
                return;
            if (plist_get_node_type(node) != PLIST_STRING)
                problems.note(key);
            else
                apply(QString::fromStdString(VXLPlistReader::stringValue(node)));
        };
        number("WIDTH", [&](int v) { widthField->setText(QString::number(v)); });
        number("HEIGHT", [&](int v) { heightField->setText(QString::number(v)); });
        number("FPS", [&](int v) { fpsField->setText(QString::number(v)); });
        number("SPATIAL_COMP", [&](int v) { spatialCompressionSlider->setValue(v); });
        number("TIME_COMP", [&](int v) { timeCompressionSlider->setValue(v); });
        text("OUTPUT_FILE", [&](const QString& v) { outputPathField->setText(v); });
        // A codec no longer present selects nothing.
        text("CODEC", [&](const QString& v) { codecButton->setCurrentIndex(codecButton->findText(v, Qt::MatchExactly)); });
        if (problems.count > 0)
            std::fprintf(stderr, "Vexalo: the stored record settings hold %d value(s) of the wrong kind (first: %s), left out\n",
                         problems.count, problems.firstKey.c_str());
    }
    // Needed although the fields are connected: textChanged stays silent when the stored text
    // equals the shown one.
    updateButtons();
}

void VXLRecordController::updateButtons()
{
    // A width of "1920" with a height of "abc" reads as 1920 and 0 and disables the button. The
    // path only has to be non-empty.
    const bool ready = vxlRecordFieldValue(widthField->text()) > 0 && vxlRecordFieldValue(heightField->text()) > 0 &&
                       vxlRecordFieldValue(fpsField->text()) > 0 && !outputPathField->text().isEmpty();
    recordButton->setEnabled(ready && ownFieldsReady());
}

void VXLRecordController::specifyOutputPath()
{
    auto* dialog = new QFileDialog(recordPanel, recordPanel->windowTitle());
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    VexaloFileDialogIcons::listByNames(dialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    Ky3PlayerSystemDialogs::startInLastFolder(dialog);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Set Record File"));
    dialog->setNameFilter(QStringLiteral("QuickTime movies (*.mov)"));
    dialog->setDefaultSuffix(QStringLiteral("mov"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        QString path = file;
        // The default suffix is added only to names without one. "clip" arrives as "clip.mov", but
        // "clip.avi" arrives unchanged and becomes "clip.avi.mov" here; "CLIP.MOV" stays as it is.
        if (!path.endsWith(QLatin1String(".mov"), Qt::CaseInsensitive))
            path += QLatin1String(".mov");
        outputPathField->setText(path);
        updateButtons();
    });
    dialog->open();
}

void VXLRecordController::storeSettings()
{
    // A new dictionary replaces the whole of "RENDER", so a key not written here is dropped. The
    // time range is not among them and is not remembered.
    VexaloPlist settings(plist_new_dict());
    auto setInt = [&](const char* key, int value) { VXLPlistWrite::integer(settings.get(), key, value); };
    setInt("WIDTH", vxlRecordFieldValue(widthField->text()));
    setInt("HEIGHT", vxlRecordFieldValue(heightField->text()));
    setInt("FPS", vxlRecordFieldValue(fpsField->text()));
    setInt("SPATIAL_COMP", spatialCompressionSlider->value());
    setInt("TIME_COMP", timeCompressionSlider->value());
    // plist_new_string copies the text, so the temporary string may go, and the dictionary takes
    // over the new node.
    plist_dict_set_item(settings.get(), "OUTPUT_FILE", plist_new_string(outputPathField->text().toStdString().c_str()));
    plist_dict_set_item(settings.get(), "CODEC", plist_new_string(codecButton->currentText().toStdString().c_str()));
    VexaloUserDefaults::standardUserDefaults().setObject(settings.get(), prefsKey);
}

void VXLRecordController::record()
{
    // The button's state, also for a call that did not come from it.
    updateButtons();
    // While a question is open a further call would put up a second box, and two answers could
    // each leave a request.
    if (!recordButton->isEnabled() || question != nullptr)
        return;
    const QString path = outputPathField->text();
    if (QFileInfo::exists(path))
        askBeforeReplacing(path);
    else
        leaveRequest();
}

QString VXLRecordController::nextFreeName(const QString& path)
{
    if (!QFileInfo::exists(path))
        return path;
    const QFileInfo file(path);
    // Cut from the text rather than rebuilt, so the folder keeps the spelling given: "/tmp/take
    // 2.mov" has 15 characters, its file name 10, which leaves "/tmp/".
    const QString folder = path.left(path.size() - file.fileName().size());
    const QString extension = file.suffix().isEmpty() ? QString() : QStringLiteral(".") + file.suffix();
    QString name = file.completeBaseName();
    long long number = 2;
    // At most nine digits count as a number, so toLongLong cannot overflow; a longer run stays
    // part of the name. "take 2" gives "take" and goes on with 3, "take 007" with 8, and "take2",
    // having no space, becomes "take2 2".
    static const QRegularExpression numbered(QStringLiteral("^(.*) ([0-9]{1,9})$"));
    if (const QRegularExpressionMatch match = numbered.match(name); match.hasMatch()) {
        name = match.captured(1);
        number = match.captured(2).toLongLong() + 1;
    }
    // Counts upward only, so a free lower number is passed over. With "take 2.mov" and "take
    // 3.mov" present, "take 2.mov" leads to "take 4.mov".
    for (;; ++number) {
        const QString candidate = folder + name + QStringLiteral(" ") + QString::number(number) + extension;
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

QMessageBox* VXLRecordController::replaceQuestion() const
{
    return question;
}

void VXLRecordController::askBeforeReplacing(const QString& path)
{
    const QString next = nextFreeName(path);
    const QString nextName = QFileInfo(next).fileName();
    auto* box = new QMessageBox(QMessageBox::Question, recordPanel->windowTitle(),
                                QStringLiteral("\"%1\" already exists.").arg(QFileInfo(path).fileName()),
                                QMessageBox::NoButton, recordPanel);
    // Both texts name movie files: shown as they are, never taken for markup.
    // The box's text format leaves its informative text's label out.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QStringLiteral("Replace it, or record into \"%1\"?").arg(nextName));
    // The label is Qt's own and is looked up after setInformativeText, which creates it; the null
    // check covers a Qt that names it otherwise.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QPushButton* replace = box->addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    QPushButton* rename = box->addButton(QStringLiteral("Record as \"%1\"").arg(nextName), QMessageBox::AcceptRole);
    box->setEscapeButton(box->addButton(QMessageBox::Cancel));
    box->setDefaultButton(rename);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A QPointer, so it also turns null if the box is destroyed without finishing, for instance
    // together with the panel.
    question = box;
    connect(box, &QMessageBox::finished, this, [this, box, replace, rename, next] {
        question = nullptr;
        const QAbstractButton* answer = box->clickedButton();
        // Must come before leaveRequest, which reads the path back from the field.
        if (answer == rename)
            outputPathField->setText(next);
        // Cancel leaves the panel open for another name.
        if (answer == rename || answer == replace)
            leaveRequest();
    });
    box->open();
}

void VXLRecordController::leaveRequest()
{
    storeSettings();
    VXLRecordRenderInfo info;
    info.codec = codecButton->currentText().toStdString();
    info.width = vxlRecordFieldValue(widthField->text());
    info.height = vxlRecordFieldValue(heightField->text());
    info.outputFile = outputPathField->text().toStdString();
    info.fps = vxlRecordFieldValue(fpsField->text());
    // Turns a slider position, where higher is better, into the index, where lower is better: the
    // default 3 gives 5 - 3 = 2, the right end 0.
    info.spatialQuality = maxCompression - spatialCompressionSlider->value();
    info.temporalQuality = maxCompression - timeCompressionSlider->value();
    fillRange(info);
    {
        // The request is built before the lock is taken, so the render thread waits at most for a
        // move. A request still pending is overwritten.
        std::lock_guard<std::mutex> hold(lock);
        pendingRender = std::move(info);
        pending = true;
    }
    recordPanel->hide();
}

void VXLRecordController::cancel()
{
    // Only hides: nothing is stored, and a request left earlier stays pending.
    recordPanel->hide();
}

bool VXLRecordController::takeWaitingRender(VXLRecordRenderInfo& info)
{
    std::lock_guard<std::mutex> hold(lock);
    if (!pending)
        return false;
    // Cleared under the same lock that guards the copy, so each request goes out once.
    // pendingRender keeps its old content, which is not read again until leaveRequest has replaced
    // it.
    pending = false;
    info = pendingRender;
    return true;
}

VXLLogicalRecordController::VXLLogicalRecordController(const std::atomic<int>& recordTotalTime)
    : VXLRecordController(QStringLiteral("Render Logical Record"), true), totalTime(recordTotalTime)
{
}

void VXLLogicalRecordController::show()
{
    // Set on each showing, before the base class evaluates the form, so that ownFieldsReady sees
    // it. The start time keeps its earlier text, and nothing read from "RENDER" touches either
    // field.
    endTimeField->setText(QString::number(totalTime.load()));
    VXLRecordController::show();
}

bool VXLLogicalRecordController::ownFieldsReady() const
{
    return vxlRecordFieldValue(endTimeField->text()) > 0;
}

void VXLLogicalRecordController::fillRange(VXLRecordRenderInfo& info) const
{
    info.start = vxlRecordFieldValue(startTimeField->text());
    info.end = vxlRecordFieldValue(endTimeField->text());
}

VXLRecordToDiskController::VXLRecordToDiskController() : VXLRecordController(QStringLiteral("Record to Disk"), false) {}

void VXLRecordToDiskController::fillRange(VXLRecordRenderInfo& info) const
{
    // This panel has no time fields to read, so both bounds are written as 0.
    info.start = 0;
    info.end = 0;
}
