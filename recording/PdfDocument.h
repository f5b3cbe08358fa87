#pragma once
// IPdfDocument: the pages of a PDF for the courseware view. The PDF library brings a dozen
// libraries with it and only documents need it, so it lives in a module of its own
// (libKorvanPdf.so beside the program) that the first document loads.
#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>

class IPdfDocument {
public:
    virtual ~IPdfDocument() = default;
    virtual int PageCount() const = 0;
    // In points; empty for a page that cannot be read.
    virtual QSizeF PageSize(int page) const = 0;
    // The page at `dpi`, shapes and text antialiased; null when it cannot be drawn.
    virtual QImage RenderPage(int page, double dpi) const = 0;
};

// The module's one export, "KorvanPdfOpen": the PDF at `path` when it opens unlocked with at
// least one page, else null.
using PdfOpenFunction = std::unique_ptr<IPdfDocument> (*)(const QString& path);
