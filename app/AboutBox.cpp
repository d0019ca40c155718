/*
 * Builds the About dialog and fills its version rows asynchronously: the constructor lays out a
 * header, a grid of name and value rows, and buttons. For each entry of kQuestions it calls ask,
 * which starts task-host with the tool's path and version argument and wires the process's signals
 * to that row's label. Every answer reaches the label through showValue. It comes from answerText,
 * which handles the exit and pattern-matches the first output line through versionIn, or from the
 * time limit, or from a failed start. The processes are children of the dialog, and the destructor
 * disconnects and kills those still alive.
 */
#include "app/AboutBox.h"

#include "model/ToolChoice.h"

#include "app/Identity.h"
#include "app/Look.h"
#include "app/MainThread.h"
#include "app/PathText.h"
#include "task-host/ExitStatus.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>
#include <QtGlobal>

#include <array>

namespace lumenkite::app {

namespace {

// A tool, the argument that makes it print its version, and where in the
// first line of its answer the version stands.
struct Question {
    const char* tool;
    const char* argument;
    // A regular expression applied to the trimmed first line of standard output; its first capture
    // group is taken as the version.
    const char* answer;
};

// Asked in this order, each right after its own row is added; yt-dlp is recognised by its tool
// string both in ask and in the constructor.
constexpr std::array<Question, 3> kQuestions{{
    {"yt-dlp", "--version", R"(^(\d[\w.+~-]*)$)"},      // 2026.12.06
    {"ffmpeg", "-version", R"(^ffmpeg version (\S+))"}, // ffmpeg version 5.1.9-0+deb12u1 …
    {"deno", "--version", R"(^deno (\S+))"},            // deno 2.9.6 (stable, …)
}};

const QString kReading = QStringLiteral("正在读取…");
constexpr int kIconSize = 64;
constexpr int kValueMinimumWidth = 300;
constexpr int kColumnGap = 16;
// The name of a value's row, kept on the value's label.
const char* const kRowNameProperty = "lumenkiteRowName";

using taskhost::kCannotRunStatus;
using taskhost::kNotFoundStatus;

// Empty pieces are dropped, so for "warning\nerror: x\n" the result is "error: x"; trimmed() also
// removes a trailing carriage return. Empty output gives an empty string, which unreadable then
// leaves out.
QString lastLine(const QByteArray& output) {
    const QStringList lines =
        QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.back().trimmed();
}

QString versionIn(const QByteArray& output, const char* pattern) {
    const QString first = QString::fromUtf8(output).section(QLatin1Char('\n'), 0, 0).trimmed();
    const QRegularExpressionMatch match = QRegularExpression(QLatin1String(pattern)).match(first);
    return match.hasMatch() ? match.captured(1) : QString();
}

// "无法读取：<why>", and the tool's own words after it when it had any.
QString unreadable(const QString& why, const QString& toolSaid = {}) {
    QString text = QStringLiteral("无法读取：") + why;
    if (!toolSaid.isEmpty()) {
        text += QStringLiteral("（") + toolSaid + QStringLiteral("）");
    }
    return text;
}

QString answerText(const Question& question, QProcess& process, int code,
                   QProcess::ExitStatus status) {
    // Standard error is read up front so that every failure branch below can quote its last line.
    const QString said = lastLine(process.readAllStandardError());
    // A crash is checked before the exit code, which carries no meaning after a crash.
    if (status == QProcess::CrashExit) {
        return unreadable(QStringLiteral("程序异常结束"), said);
    }
    switch (code) {
    case 0:
        break;
    // The two codes from task-host/ExitStatus.h set a missing program and one that could not be
    // executed apart from other failures; any other non-zero code is shown as its number.
    case kNotFoundStatus:
        return unreadable(QStringLiteral("找不到程序"), said);
    case kCannotRunStatus:
        return unreadable(QStringLiteral("程序无法运行"), said);
    default:
        return unreadable(QStringLiteral("程序以退出码 %1 结束").arg(code), said);
    }
    // Reached only on exit code 0; a clean exit whose first output line does not fit the pattern
    // still ends as unreadable.
    const QString version = versionIn(process.readAllStandardOutput(), question.answer);
    return version.isEmpty() ? unreadable(QStringLiteral("程序没有给出版本号"), said) : version;
}

// Shows `text` as the row's value; a screen reader speaks the row's name
// with it, as one reads the two side by side.
void showValue(QLabel* value, const QString& text) {
    // Example: the row named "ffmpeg" answered with "5.1.9" gets the accessible name "ffmpeg
    // 版本：5.1.9".
    value->setText(text);
    value->setAccessibleName(value->property(kRowNameProperty).toString() +
                             QStringLiteral(" 版本：") + text);
}

QLabel* addRow(QGridLayout* rows, const QString& name, const QString& objectName,
               const QString& text) {
    // Taking the current row count appends each new row below the ones added before it.
    const int row = rows->rowCount();
    auto* title = new QLabel(name);
    setDimmedText(title);
    auto* value = new QLabel(text);
    value->setObjectName(QStringLiteral("version-") + objectName);
    // Stored before showValue, which reads it back to build the accessible name, as do the later
    // calls made from the process signals.
    value->setProperty(kRowNameProperty, name);
    showValue(value, text);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setWordWrap(true);
    value->setMinimumWidth(kValueMinimumWidth);
    rows->addWidget(title, row, 0, Qt::AlignTop);
    rows->addWidget(value, row, 1);
    return value;
}

// Starts asking `question`; `answer` shows the outcome. The process and its
// time limit belong to `owner`.
void ask(QObject* owner, const std::filesystem::path& toolDirectory, const Question& question,
         QLabel* answer, std::chrono::milliseconds timeLimit, const AboutYtDlp& ytDlp) {
    auto* process = new QProcess(owner);
    // Only yt-dlp can come from outside the tools folder: an updated copy's path replaces the
    // bundled one whenever it is set.
    const bool isYtDlp = std::string_view(question.tool) == "yt-dlp";
    const std::filesystem::path program =
        isYtDlp && !ytDlp.executable.empty() ? ytDlp.executable : toolDirectory / question.tool;
    // task-host is the program actually started; the tool's path and its version argument become
    // task-host's two arguments, so the exit code answerText sees is task-host's.
    process->setProgram(toQString(toolDirectory / "task-host"));
    process->setArguments({toQString(program), QLatin1String(question.argument)});
    // The tools find each other, and yt-dlp its Python and its deno cache,
    // as they do in a job.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // PATH is replaced, not extended: the tools folder first, then only /usr/bin and /bin.
    environment.insert(QStringLiteral("PATH"),
                       toQString(toolDirectory) + QStringLiteral(":/usr/bin:/bin"));
    // Set for every tool, with the cache path exactly as given, even when it is empty.
    environment.insert(QLatin1String(kDenoCacheVariable.data(), kDenoCacheVariable.size()),
                       toQString(ytDlp.denoCache));
    process->setProcessEnvironment(environment);
    // A tool that reads standard input meets end of input at once instead of waiting.
    process->setStandardInputFile(QProcess::nullDevice());

    // Parented to the process, so the timer is destroyed with it.
    auto* limit = new QTimer(process);
    limit->setSingleShot(true);
    // The timeout first drops every connection from the process to the label, so the finished
    // signal that the kill causes cannot overwrite the timeout message.
    QObject::connect(limit, &QTimer::timeout, answer, [process, answer] {
        process->disconnect(answer);
        showValue(answer, unreadable(QStringLiteral("程序没有及时回答")));
        process->kill();
    });
    QObject::connect(process, &QProcess::finished, answer,
                     [&question, process, answer, limit](int code, QProcess::ExitStatus status) {
                         limit->stop();
                         showValue(answer, answerText(question, *process, code, status));
                     });
    QObject::connect(process, &QProcess::errorOccurred, answer,
                     [process, answer, limit](QProcess::ProcessError error) {
                         // Other errors are followed by finished, so answering here as well would
                         // show two answers.
                         if (error != QProcess::FailedToStart) {
                             return; // an end comes with finished()
                         }
                         limit->stop();
                         showValue(answer, unreadable(QStringLiteral("无法启动 task-host"),
                                                      process->errorString()));
                     });
    process->start();
    limit->start(timeLimit);
}

} // namespace

AboutBox::AboutBox(const std::filesystem::path& toolDirectory, QWidget* parent,
                   std::chrono::milliseconds answerTimeLimit, const AboutYtDlp& ytDlp)
    : QDialog(parent) {
    assertMainThread();
    setWindowTitle(QStringLiteral("关于岚舟"));

    auto* icon = new QLabel;
    icon->setPixmap(applicationIcon().pixmap(kIconSize, kIconSize));
    auto* name = new QLabel(QStringLiteral("岚舟 · Lumenkite"));
    setTextStyle(name, TextStyle::heading);
    auto* titles = new QVBoxLayout;
    titles->addStretch();
    titles->addWidget(name);
    titles->addStretch();
    auto* header = new QHBoxLayout;
    header->addWidget(icon);
    header->addLayout(titles, 1);

    auto* rows = new QGridLayout;
    rows->setColumnStretch(1, 1);
    rows->setHorizontalSpacing(kColumnGap);
    // The application's own version and Qt's need no process, so their rows are filled at once.
    addRow(rows, QStringLiteral("岚舟"), QStringLiteral("lumenkite"), applicationVersion());
    for (const Question& question : kQuestions) {
        const QString tool = QLatin1String(question.tool);
        ask(this, toolDirectory, question, addRow(rows, tool, tool, kReading), answerTimeLimit,
            ytDlp);
        if (tool == QLatin1String("yt-dlp")) {
            // Its empty object name first yields "version-", and both that name and the accessible
            // name set by showValue are replaced just below.
            QLabel* source = addRow(rows, QStringLiteral("yt-dlp 来源"), QString(),
                                    ytDlp.updated ? QStringLiteral("已更新的副本：") +
                                                        toQString(ytDlp.executable)
                                                  : QStringLiteral("内置"));
            source->setObjectName(QStringLiteral("source-yt-dlp"));
            source->setAccessibleName(QStringLiteral("yt-dlp 来源"));
        }
    }
    addRow(rows, QStringLiteral("Qt"), QStringLiteral("qt"), QLatin1String(qVersion()));

    auto* licence =
        new QLabel(QStringLiteral("岚舟以 MIT 许可证发布；随附的工具按各自的许可证发布。"));
    licence->setWordWrap(true);
    setTextStyle(licence, TextStyle::detail);
    setDimmedText(licence);

    auto* buttons = new QDialogButtonBox;
    // Each button exists only when its callback is set; restore is also enabled only while an
    // updated copy is in use.
    if (ytDlp.update) {
        QPushButton* update =
            buttons->addButton(QStringLiteral("更新 yt-dlp…"), QDialogButtonBox::ActionRole);
        update->setObjectName(QStringLiteral("updateYtDlpButton"));
        update->setEnabled(ytDlp.canChange);
        // The lambda holds its own copy of the callback and closes the box before running it.
        connect(update, &QPushButton::clicked, this, [this, run = ytDlp.update] {
            close();
            run();
        });
    }
    if (ytDlp.restore) {
        QPushButton* restore =
            buttons->addButton(QStringLiteral("恢复内置版本"), QDialogButtonBox::ActionRole);
        restore->setObjectName(QStringLiteral("restoreYtDlpButton"));
        restore->setEnabled(ytDlp.canChange && ytDlp.updated);
        connect(restore, &QPushButton::clicked, this, [this, run = ytDlp.restore] {
            close();
            run();
        });
    }
    // RejectRole makes the button emit rejected, which the next connection turns into reject().
    QPushButton* close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addSpacing(8);
    layout->addLayout(rows);
    layout->addSpacing(4);
    layout->addWidget(licence);
    layout->addWidget(buttons);
}

AboutBox::~AboutBox() {
    // Before the labels go: a tool ending now must find nobody to tell.
    for (QProcess* process : findChildren<QProcess*>()) {
        // disconnect() with no arguments drops every connection of the process, those to the
        // labels included; the wait after kill lets each killed process end before the dialog's
        // children are destroyed.
        process->disconnect();
        process->kill();
        process->waitForFinished();
    }
}

} // namespace lumenkite::app
