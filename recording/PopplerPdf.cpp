// The PDF module: IPdfDocument over Poppler.
#include <poppler-qt6.h>

#include "PdfDocument.h"

namespace {

// Keeps the document for its whole life and fetches a page anew for each call, so no page object
// outlives the method that asked for it.
class CPopplerPdf : public IPdfDocument {
public:
    explicit CPopplerPdf(std::unique_ptr<Poppler::Document> doc) : m_doc(std::move(doc)) {
        // Poppler keeps render hints on the document, so setting them once here covers later
        // renderToImage calls.
        m_doc->setRenderHint(Poppler::Document::Antialiasing);
        m_doc->setRenderHint(Poppler::Document::TextAntialiasing);
    }
    int PageCount() const override { return m_doc->numPages(); }
    QSizeF PageSize(int page) const override {
        const std::unique_ptr<Poppler::Page> p = m_doc->page(page);
        return p ? p->pageSizeF() : QSizeF();
    }
    QImage RenderPage(int page, double dpi) const override {
        const std::unique_ptr<Poppler::Page> p = m_doc->page(page);
        return p ? p->renderToImage(dpi, dpi) : QImage();
    }

private:
    std::unique_ptr<Poppler::Document> m_doc;
};

std::unique_ptr<IPdfDocument> Open(const QString& path) {
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    // The null test must come first, as the other two use the document. A caller may therefore
    // take a non-null result as readable with at least page 0.
    if (!doc || doc->isLocked() || doc->numPages() < 1) return nullptr;
    return std::make_unique<CPopplerPdf>(std::move(doc));
}

}  // namespace

// The exported symbol is a pointer variable, not the function: the loader resolves its address and
// dereferences it once to get Open.
extern "C" __attribute__((visibility("default"))) const PdfOpenFunction KorvanPdfOpen = &Open;
