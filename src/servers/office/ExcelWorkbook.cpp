// A workbook of Excel.Application: its Worksheets by name or 1-based index,
// and Close, which never saves.
#include <filesystem>
#include <memory>

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/sheet/XPrintAreas.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>

#include "servers/office/ExcelObjects.h"
#include "servers/office/UnoUtil.h"

namespace pm::office::excel {

using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;

namespace {

class ExcelWorksheets : public Dispatch {
 public:
  explicit ExcelWorksheets(WorkbookRef book) : book_(std::move(book)) {}
  const MemberTable* memberTable() const override {
    static const MemberTable t = [] {
      MemberTable table("Sheets");
      Members<ExcelWorksheets> m(table);
      m.method("Item", {P("Index")}, &ExcelWorksheets::Item).get("Count", {}, &ExcelWorksheets::Count);
      return table;
    }();
    return &t;
  }
  std::string typeName() const override { return "Sheets"; }
  Variant Item(Frame& f) {
    return Variant(ObjectRef(std::make_shared<ExcelWorksheet>(book_, book_->sheetIndex(f["Index"]))));
  }
  Variant Count(Frame&) {
    int32_t n = 0;
    book_->with("counting the sheets", [&](const Reference<css::lang::XComponent>& m) {
      Reference<css::sheet::XSpreadsheetDocument> doc(m, UNO_QUERY_THROW);
      n = Reference<css::container::XIndexAccess>(doc->getSheets(), UNO_QUERY_THROW)->getCount();
    });
    return Variant(n);
  }

 private:
  WorkbookRef book_;
};

}  // namespace

Reference<css::sheet::XSpreadsheet> sheetOf(const Reference<css::lang::XComponent>& m, int32_t index) {
  Reference<css::sheet::XSpreadsheetDocument> doc(m, UNO_QUERY_THROW);
  Reference<css::container::XIndexAccess> sheets(doc->getSheets(), UNO_QUERY_THROW);
  return Reference<css::sheet::XSpreadsheet>(sheets->getByIndex(index), UNO_QUERY_THROW);
}

ExcelWorkbook::ExcelWorkbook(Reference<css::lang::XComponent> model, uint64_t generation, std::string path,
                             std::weak_ptr<ExcelApp> app)
    : model_(std::move(model), generation, std::move(path)), app_(std::move(app)) {}

int32_t ExcelWorkbook::sheetIndex(const Variant& which) {
  int32_t found = -1;
  bool byName = which.isString();
  std::string name;
  int32_t number = 0;
  if (byName) {
    name = which.asString();
  } else {
    if (which.isMissing() || which.isEmpty() || which.isNull() || which.isObject() || which.isArray())
      fail(basicDescription(basic::TypeMismatch), basic::TypeMismatch);
    number = CLng(which);
  }
  with("finding a sheet", [&](const Reference<css::lang::XComponent>& m) {
    Reference<css::sheet::XSpreadsheetDocument> doc(m, UNO_QUERY_THROW);
    Reference<css::container::XIndexAccess> sheets(doc->getSheets(), UNO_QUERY_THROW);
    if (!byName) {
      if (number >= 1 && number <= sheets->getCount()) found = number - 1;
      return;
    }
    // Excel finds sheet names without regard to case.
    Reference<css::container::XNameAccess> names(sheets, UNO_QUERY_THROW);
    css::uno::Sequence<::rtl::OUString> all = names->getElementNames();
    for (sal_Int32 i = 0; i < all.getLength(); ++i)
      if (LCase(toUtf8(all[i])) == LCase(name)) {
        found = i;
        break;
      }
  });
  if (found < 0) fail(basicDescription(basic::SubscriptOutOfRange), basic::SubscriptOutOfRange);
  return found;
}

Variant ExcelWorkbook::Worksheets(Frame& f) {
  auto coll = std::make_shared<ExcelWorksheets>(std::static_pointer_cast<ExcelWorkbook>(shared_from_this()));
  if (f.missing("Index")) return Variant(ObjectRef(coll));
  return coll->Item(f);
}

// Close(SaveChanges): nothing is ever saved; asking to save is refused
// rather than dropped.
Variant ExcelWorkbook::Close(Frame& f) {
  if (!f.missing("SaveChanges") && CBool(f["SaveChanges"]))
    fail("Close with SaveChanges True is not supported: workbooks are never saved.");
  model_.close();
  return {};
}

// SaveAs(Filename, FileFormat, Password, WriteResPassword, ...): the format
// follows the extension (.ods, .xlsx, .xls, .csv); a password encrypts the
// saved file, which the office does reliably for its own format only.
Variant ExcelWorkbook::SaveAs(Frame& f) {
  std::string target = CStr(f["Filename"]);
  std::string ext = LCase(std::filesystem::path(target).extension().string());
  const char* filter = ext == ".ods"    ? "calc8"
                       : ext == ".xlsx" ? "Calc MS Excel 2007 XML"
                       : ext == ".xls"  ? "MS Excel 97"
                       : ext == ".csv"  ? "Text - txt - csv (StarCalc)"
                                        : nullptr;
  if (!filter) fail("SaveAs: no file format for the extension of " + target + ".");
  if (!f.missing("FileFormat")) fail("SaveAs: FileFormat is not supported; the format follows the extension.");
  std::string pwd = f.missing("Password") ? std::string() : CStr(f["Password"]);
  if (!f.missing("WriteResPassword") && !CStr(f["WriteResPassword"]).empty())
    fail("SaveAs: a write-reservation password is not supported.");
  if (!pwd.empty() && ext != ".ods") fail("SaveAs: a password can protect .ods files only.");
  std::unique_ptr<WorkFile> work;
  with("saving", [&](const Reference<css::lang::XComponent>& m) {
    std::vector<css::beans::PropertyValue> md = {prop("FilterName", ::rtl::OUString::createFromAscii(filter)),
                                                 prop("Overwrite", true)};
    if (!pwd.empty()) md.push_back(prop("Password", fromUtf8(pwd)));
    work = std::make_unique<WorkFile>(target);
    Reference<css::frame::XStorable>(m, UNO_QUERY_THROW)->storeToURL(fileUrl(work->path()), props(md));
  });
  deliverWorkFile(work->path(), target, "SaveAs", kErrExcel, kSource);
  return {};
}

// ExportAsFixedFormat(Type, Filename, Quality, IncludeDocProperties,
// IgnorePrintAreas, From, To, OpenAfterPublish): every sheet the workbook
// shows, as the office's own PDF of the whole document (xlTypePDF 0), pages
// From to To. A sheet gives its print areas, or its used cells when it has
// none or IgnorePrintAreas is True; the areas are back as they were after.
Variant ExcelWorkbook::ExportAsFixedFormat(Frame& f) {
  constexpr int32_t kTypePdf = 0, kQualityStandard = 0;
  if (CLng(f["Type"]) != kTypePdf) fail("ExportAsFixedFormat: only PDF (Type 0) can be written by this server.");
  std::string out = f.missing("Filename") ? std::string() : CStr(f["Filename"]);
  if (Trim(out).empty()) fail("ExportAsFixedFormat: give Filename.");
  if (!f.missing("OpenAfterPublish") && CBool(f["OpenAfterPublish"]))
    fail("ExportAsFixedFormat: this server cannot open the exported file.");
  if (!f.missing("Quality") && CLng(f["Quality"]) != kQualityStandard)
    fail("ExportAsFixedFormat: only the standard quality (Quality 0) is written by this server.");
  if (!f.missing("IncludeDocProperties") && !CBool(f["IncludeDocProperties"]))
    fail("ExportAsFixedFormat: the office's export always includes the document properties.");
  int32_t from = f.missing("From") ? 0 : CLng(f["From"]), to = f.missing("To") ? 0 : CLng(f["To"]);
  if (from < 0 || to < 0 || (from && to && to < from)) fail("ExportAsFixedFormat: the pages From/To are not valid.");
  PrintJob job;
  job.filter = "calc_pdf_Export";
  // Tagged, as Excel's own PDF is with its default options: the sheets'
  // structure and the document's language are in the file, which is what
  // makes a workbook readable to assistive technology.
  job.options.push_back(prop("UseTaggedPDF", true));
  if (from || to) job.pageRange = std::to_string(from ? from : 1) + "-" + (to ? std::to_string(to) : std::string());
  using Areas = css::uno::Sequence<css::table::CellRangeAddress>;
  std::vector<Areas> saved;
  if (!f.missing("IgnorePrintAreas") && CBool(f["IgnorePrintAreas"]))
    with("setting the print areas aside", [&](const Reference<css::lang::XComponent>& m) {
      Reference<css::sheet::XSpreadsheetDocument> doc(m, UNO_QUERY_THROW);
      Reference<css::container::XIndexAccess> sheets(doc->getSheets(), UNO_QUERY_THROW);
      for (sal_Int32 i = 0; i < sheets->getCount(); ++i) {
        Reference<css::sheet::XPrintAreas> areas(sheets->getByIndex(i), UNO_QUERY_THROW);
        saved.push_back(areas->getPrintAreas());
        areas->setPrintAreas(Areas());
      }
    });
  struct Restore {
    ExcelWorkbook& book;
    std::vector<Areas>& areas;
    ~Restore() {
      if (areas.empty()) return;
      ignoreErrors([&] {
        book.with("restoring the print areas", [&](const Reference<css::lang::XComponent>& m) {
          for (size_t i = 0; i < areas.size(); ++i)
            Reference<css::sheet::XPrintAreas>(sheetOf(m, static_cast<int32_t>(i)), UNO_QUERY_THROW)
                ->setPrintAreas(areas[i]);
        });
      });
    }
  } restore{*this, saved};
  exportToPdf(model_, job, out, kErrExcel, kSource);
  return {};
}

Variant ExcelWorkbook::Name(Frame&) {
  return Variant(std::filesystem::path(model_.path()).filename().string());
}

const MemberTable* ExcelWorkbook::memberTable() const {
  static const MemberTable t = [] {
    MemberTable table("Workbook");
    Members<ExcelWorkbook> m(table);
    m.get("Worksheets", {P("Index").opt()}, &ExcelWorkbook::Worksheets)
        .get("Sheets", {P("Index").opt()}, &ExcelWorkbook::Worksheets)
        .method("Close", {P("SaveChanges").opt(), P("Filename").path().opt(), P("RouteWorkbook").opt()},
                &ExcelWorkbook::Close)
        .method("SaveAs",
                {P("Filename").path(), P("FileFormat").opt(), P("Password").opt(), P("WriteResPassword").opt()},
                &ExcelWorkbook::SaveAs)
        .method("ExportAsFixedFormat",
                {P("Type"), P("Filename").path().opt(), P("Quality").opt(), P("IncludeDocProperties").opt(),
                 P("IgnorePrintAreas").opt(), P("From").opt(), P("To").opt(), P("OpenAfterPublish").opt()},
                &ExcelWorkbook::ExportAsFixedFormat)
        .get("Name", {}, &ExcelWorkbook::Name)
        .get("FullName", {}, &ExcelWorkbook::FullName);
    return table;
  }();
  return &t;
}

}  // namespace pm::office::excel
