#pragma once
// Office documents become PDF in a child LibreOffice, run with an argument list (no shell), its
// own profile folder and the import filter of the document's kind, so a damaged file fails
// instead of being read as something else. The child runs in a process group of its own: a
// cancel or a time-out ends that group and nothing else. A PDF counts only when it exists and
// opens with at least one page; it is kept per document path and reused while the file's size
// and modification time are unchanged.
#include <QDir>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

#include "PdfDocument.h"

class QProcess;

enum OFFICE_DOC_KIND { OFFICE_DOC_NONE = 0, OFFICE_DOC_PPT = 1, OFFICE_DOC_WORD = 2, OFFICE_DOC_EXCEL = 3 };

// The kind by extension, ignoring case: .ppt/.pptx 1, .doc/.docx 2, .xls/.xlsx 3, else 0.
int GetOfficeDocKind(const QString& path);
// LibreOffice's import filter for the file's extension; empty for an unknown one.
QString OfficeImportFilter(const QString& path);
// The LibreOffice part a kind needs ("Impress", "Writer", "Calc"); empty for kind 0.
QString OfficeModuleName(int kind);

// The soffice program: on the PATH, else where Debian puts it; empty when there is none.
QString FindOfficeProgram();

class COfficeConverter : public QObject {
public:
    enum Result { CONVERT_OK, CONVERT_NO_PROGRAM, CONVERT_NO_MODULE, CONVERT_FAILED, CONVERT_TIMEOUT };
    using Done = std::function<void(Result result, const QString& pdfPath)>;

    static constexpr int kDefaultTimeoutMs = 120000;

    explicit COfficeConverter(QObject* parent = nullptr);
    ~COfficeConverter() override;

    // The folder of the kept PDFs and of LibreOffice's profile (default: the user's cache).
    void SetCacheRoot(const QString& folder) { m_cacheRoot = QDir(folder).absolutePath(); }
    QString CacheRoot() const { return m_cacheRoot; }
    // The soffice to run (default FindOfficeProgram()).
    void SetProgram(const QString& program) { m_program = program; }
    void SetTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

    // Whether the program and the part the kind needs are installed.
    Result CheckInstalled(int kind) const;
    // Starts converting (a running conversion is cancelled first). `done` is called once, on this
    // object's thread, unless the conversion is cancelled.
    void Start(const QString& path, Done done);
    // Ends the running child and its process group; its result is never reported.
    void Cancel();
    bool IsRunning() const;
    // Seconds since the running conversion started.
    int ElapsedSeconds() const;
    // The running child's process id (its group id too); 0 when none.
    qint64 ChildPid() const;

    // Where the PDF of the file as it is now is kept.
    QString CacheFileFor(const QString& path) const;

private:
    void Finish(Result result);
    void OnFinished();

    QString m_cacheRoot;
    QString m_program;
    int m_timeoutMs = kDefaultTimeoutMs;
    std::unique_ptr<QProcess> m_process;
    QTimer m_timer;
    QElapsedTimer m_clock;
    Done m_done;
    QString m_source;
    QString m_outDir;
    QString m_target;
};

// The PDF when it is a file that opens unlocked with at least one page; else null (also when the
// PDF module cannot be loaded, which is logged once).
std::unique_ptr<IPdfDocument> LoadPdfWithPages(const QString& pdfPath);
bool PdfHasPages(const QString& pdfPath);
