// The pages' shapes of an exported PDF, read with MuPDF from the page
// dictionaries alone: no page's content is parsed.
#include "servers/office/PdfOrientation.h"

#include <memory>

#include "servers/pdf/engine/Mu.h"

namespace pm::office {

namespace {

struct DropPdfDocument {
  void operator()(pdf_document* d) const { pdf_drop_document(mu::ctx(), d); }
};

}  // namespace

bool everyPageOriented(const std::string& pdf, bool landscape) {
  pdf_document* raw = nullptr;
  const char* path = pdf.c_str();
  mu::guard("Opening the exported pages", [&](fz_context* c) { raw = pdf_open_document(c, path); });
  std::unique_ptr<pdf_document, DropPdfDocument> doc(raw);
  bool all = true;
  mu::guard("Reading the exported pages", [&](fz_context* c) {
    const int pages = pdf_count_pages(c, raw);
    for (int i = 0; i < pages && all; ++i) {
      fz_rect box;
      fz_matrix ctm;
      pdf_page_obj_transform(c, pdf_lookup_page_obj(c, raw, i), &box, &ctm);
      const fz_rect shown = fz_transform_rect(box, ctm);
      const float w = shown.x1 - shown.x0, h = shown.y1 - shown.y0;
      all = landscape ? w >= h : w <= h;
    }
  });
  return all;
}

}  // namespace pm::office
