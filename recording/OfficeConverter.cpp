#include "OfficeConverter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "MediaCacheFolder.h"

namespace {

struct KindRow {
    const char* suffix;
    int kind;
    const char* filter;
};

// Without the filter LibreOffice guesses the type, and a damaged ".pptx" comes out as a page of text.
constexpr KindRow kKinds[] = {
    {"ppt", OFFICE_DOC_PPT, "MS PowerPoint 97"},
    {"pptx", OFFICE_DOC_PPT, "Impress MS PowerPoint 2007 XML"},
    {"doc", OFFICE_DOC_WORD, "MS Word 97"},
    {"docx", OFFICE_DOC_WORD, "MS Word 2007 XML"},
    {"xls", OFFICE_DOC_EXCEL, "MS Excel 97"},
    {"xlsx", OFFICE_DOC_EXCEL, "Calc MS Excel 2007 XML"},
};

const KindRow* RowOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const KindRow& row : kKinds)
        if (suffix == QLatin1String(row.suffix)) return &row;
    return nullptr;
}

// The registry file each part installs beside the program; without it the part's filters are missing.
const char* ModuleRegistry(int kind) {
    switch (kind) {
    case OFFICE_DOC_PPT: return "impress.xcd";
    case OFFICE_DOC_WORD: return "writer.xcd";
    case OFFICE_DOC_EXCEL: return "calc.xcd";
    default: return nullptr;
    }
}

int s_nextOutDir = 0;

}  // namespace

int GetOfficeDocKind(const QString& path) {
    const KindRow* row = RowOf(path);
    return row ? row->kind : OFFICE_DOC_NONE;
}

QString OfficeImportFilter(const QString& path) {
    const KindRow* row = RowOf(path);
    return row ? QString::fromLatin1(row->filter) : QString();
}

QString OfficeModuleName(int kind) {
    switch (kind) {
    case OFFICE_DOC_PPT: return QStringLiteral("Impress");
    case OFFICE_DOC_WORD: return QStringLiteral("Writer");
    case OFFICE_DOC_EXCEL: return QStringLiteral("Calc");
    default: return QString();
    }
}

QString FindOfficeProgram() {
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (!onPath.isEmpty()) return onPath;
    const QString debian = QStringLiteral("/usr/lib/libreoffice/program/soffice");
    return QFileInfo(debian).isExecutable() ? debian : QString();
}

std::unique_ptr<IPdfDocument> LoadPdfWithPages(const QString& pdfPath) {
    if (!QFileInfo(pdfPath).isFile()) return nullptr;
    // Loaded once and kept: the documents it hands out run its code.
    static const PdfOpenFunction open = [] {
        QLibrary module(QCoreApplication::applicationDirPath() + QStringLiteral("/libKorvanPdf.so"));
        const auto* function = reinterpret_cast<const PdfOpenFunction*>(module.resolve("KorvanPdfOpen"));
        if (!function) qWarning("PDF module: %s", qPrintable(module.errorString()));
        return function ? *function : nullptr;
    }();
    return open ? open(pdfPath) : nullptr;
}

bool PdfHasPages(const QString& pdfPath) { return LoadPdfWithPages(pdfPath) != nullptr; }

COfficeConverter::COfficeConverter(QObject* parent)
    : QObject(parent),
      m_cacheRoot(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                  QStringLiteral("/KorvanMorla/office")),
      m_program(FindOfficeProgram()) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        Done done = std::move(m_done);
        Cancel();
        if (done) done(CONVERT_TIMEOUT, QString());
    });
}

COfficeConverter::~COfficeConverter() { Cancel(); }

COfficeConverter::Result COfficeConverter::CheckInstalled(int kind) const {
    const QFileInfo program(m_program);
    if (m_program.isEmpty() || !program.isExecutable()) return CONVERT_NO_PROGRAM;
    const char* registry = ModuleRegistry(kind);
    if (!registry) return CONVERT_FAILED;
    // The program folder is reached through links (/usr/bin/soffice); the parts live beside its target.
    const QDir programDir = QFileInfo(program.canonicalFilePath()).dir();
    const QString file = programDir.absoluteFilePath(QStringLiteral("../share/registry/") + QLatin1String(registry));
    return QFileInfo::exists(file) ? CONVERT_OK : CONVERT_NO_MODULE;
}

QString COfficeConverter::CacheFileFor(const QString& path) const {
    const QFileInfo info(path);
    QString full = info.canonicalFilePath();
    if (full.isEmpty()) full = info.absoluteFilePath();
    struct stat st {};
    if (::stat(QFile::encodeName(full).constData(), &st) != 0) return QString();
    // One folder per document; the name says which version of the file its PDF shows.
    const QString version = QStringLiteral("%1-%2.%3-%4")
                                .arg(qint64(st.st_size))
                                .arg(qint64(st.st_mtim.tv_sec))
                                .arg(qint64(st.st_mtim.tv_nsec))
                                .arg(quint64(st.st_ino));
    return m_cacheRoot + QLatin1Char('/') + GetStringMd5(full) + QLatin1Char('/') + version + QStringLiteral(".pdf");
}

void COfficeConverter::Start(const QString& path, Done done) {
    Cancel();
    m_done = std::move(done);
    m_source = QFileInfo(path).absoluteFilePath();
    m_target = CacheFileFor(m_source);
    const QString filter = OfficeImportFilter(m_source);
    if (m_target.isEmpty() || filter.isEmpty()) {
        QTimer::singleShot(0, this, [this] { Finish(CONVERT_FAILED); });
        return;
    }
    m_outDir = m_cacheRoot + QStringLiteral("/tmp-%1-%2").arg(QCoreApplication::applicationPid()).arg(++s_nextOutDir);
    QDir(m_outDir).removeRecursively();
    QDir().mkpath(m_outDir);

    m_process = std::make_unique<QProcess>();
    m_process->setProgram(m_program);
    // The source path is absolute, so it can never be read as an option.
    m_process->setArguments({
        QStringLiteral("-env:UserInstallation=") +
            QUrl::fromLocalFile(m_cacheRoot + QStringLiteral("/profile")).toString(QUrl::FullyEncoded),
        QStringLiteral("--headless"),
        QStringLiteral("--norestore"),
        QStringLiteral("--infilter=") + filter,
        QStringLiteral("--convert-to"),
        QStringLiteral("pdf"),
        QStringLiteral("--outdir"),
        m_outDir,
        m_source,
    });
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // soffice is a script that starts the office core as its child: a group of its own lets a
    // cancel end both, and only them.
    m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
    connect(m_process.get(), &QProcess::finished, this, [this] { OnFinished(); });
    connect(m_process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) Finish(CONVERT_FAILED);
    });
    m_clock.start();
    m_timer.start(m_timeoutMs);
    m_process->start();
    // A start that fails at once has already finished and given the process up.
    if (const qint64 pid = m_process ? m_process->processId() : 0; pid > 0) ::setpgid(pid_t(pid), pid_t(pid));
}

void COfficeConverter::Cancel() {
    m_done = nullptr;
    m_timer.stop();
    if (m_process) {
        disconnect(m_process.get(), nullptr, this, nullptr);
        // While our child is not yet reaped its group id cannot belong to anyone else.
        const qint64 pid = m_process->processId();
        if (pid > 0 && m_process->state() != QProcess::NotRunning) {
            ::kill(-pid_t(pid), SIGKILL);
            ::kill(pid_t(pid), SIGKILL);
            m_process->waitForFinished(5000);
        }
        m_process.reset();
    }
    if (!m_outDir.isEmpty()) QDir(m_outDir).removeRecursively();
    m_outDir.clear();
}

bool COfficeConverter::IsRunning() const { return m_process && m_process->state() != QProcess::NotRunning; }

int COfficeConverter::ElapsedSeconds() const { return m_process ? int(m_clock.elapsed() / 1000) : 0; }

qint64 COfficeConverter::ChildPid() const { return IsRunning() ? m_process->processId() : 0; }

void COfficeConverter::OnFinished() {
    // soffice exits with 0 even when it could not load the file: only a PDF with pages counts.
    QString produced;
    const QFileInfoList pdfs = QDir(m_outDir).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files);
    if (pdfs.size() == 1 && PdfHasPages(pdfs.first().absoluteFilePath())) produced = pdfs.first().absoluteFilePath();
    if (produced.isEmpty()) {
        Finish(CONVERT_FAILED);
        return;
    }
    const QDir folder = QFileInfo(m_target).dir();
    folder.mkpath(QStringLiteral("."));
    // Older versions of the same document are of no further use.
    for (const QFileInfo& old : folder.entryInfoList({QStringLiteral("*.pdf")}, QDir::Files))
        QFile::remove(old.absoluteFilePath());
    Finish(QFile::rename(produced, m_target) ? CONVERT_OK : CONVERT_FAILED);
}

void COfficeConverter::Finish(Result result) {
    Done done = std::move(m_done);
    m_done = nullptr;
    m_timer.stop();
    // Called from the process's own signals: it is deleted once they have returned.
    if (m_process) {
        disconnect(m_process.get(), nullptr, this, nullptr);
        m_process.release()->deleteLater();
    }
    if (!m_outDir.isEmpty()) QDir(m_outDir).removeRecursively();
    m_outDir.clear();
    if (done) done(result, result == CONVERT_OK ? m_target : QString());
}
