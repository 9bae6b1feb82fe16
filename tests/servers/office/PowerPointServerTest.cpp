// The PowerPoint.Application server's fixed-format export against a real
// LibreOffice Impress: the slides or their notes pages, hidden slides left
// out unless asked for, tagged or PDF/A-1b when asked for.
#include <gtest/gtest.h>

#include "automation/Automation.h"
#include "support/DrawDocs.h"
#include "support/OfficeDocs.h"
#include "support/TestSupport.h"

namespace pm::test {

namespace {

struct Export {
  int32_t output;
  bool hidden;
  int pages;
  const char* text;  // on the first page
  bool tagged = false, archival = false;
};

TEST(PowerPointServer, ExportsSlidesOrNotesPagesHiddenSlidesTagsAndArchivesWhenAsked) {
  PM_REQUIRE_OR_SKIP(officeServed(), "the office server is not built (no LibreOffice SDK)");
  TempDir dir;
  auto slide = [](int n) {
    return "<draw:frame svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"16cm\" svg:height=\"3cm\"><draw:text-box><text:p>"
           "Slide " +
           std::to_string(n) +
           "</text:p></draw:text-box></draw:frame><presentation:notes><draw:frame "
           "presentation:class=\"notes\" svg:x=\"2cm\" svg:y=\"14cm\" svg:width=\"17cm\" svg:height=\"10cm\">"
           "<draw:text-box><text:p>Note " +
           std::to_string(n) +
           "</text:p></draw:text-box></draw:frame>"
           "</presentation:notes>";
  };
  std::string show = makeDrawing(true,
                                 "<style:style style:name=\"hide\" style:family=\"drawing-page\">"
                                 "<style:drawing-page-properties presentation:visibility=\"hidden\"/></style:style>",
                                 {slide(1), slide(2)});
  show.replace(show.find("draw:name=\"p2\""), 14, "draw:name=\"p2\" draw:style-name=\"hide\"");
  writeFile(dir.file("show.fodp"), show);
  ObjectRef app = CreateObject("PowerPoint.Application");
  ObjectRef deck = objectOf(call(objectOf(get(app, "Presentations")), "Open", {Arg(dir.file("show.fodp"))}));
  for (const Export& e : {Export{1, false, 1, "Slide 1"}, Export{1, true, 2, "Slide 1"}, Export{5, false, 1, "Note 1"},
                          Export{5, true, 2, "Note 1"}, Export{1, false, 1, "Slide 1", true, false},
                          Export{1, false, 1, "Slide 1", false, true}}) {
    std::string pdf = dir.file("out.pdf");
    call(deck, "ExportAsFixedFormat",
         {Named("Path", pdf), Named("FixedFormatType", Variant(int32_t{2})), Named("OutputType", Variant(e.output)),
          Named("PrintHiddenSlides", Variant(int32_t{e.hidden ? -1 : 0})), Named("DocStructureTags", Variant(e.tagged)),
          Named("UseISO19005_1", Variant(e.archival))});
    EXPECT_EQ(pdfFacts(pdf).pages, e.pages) << e.output << " " << e.hidden;
    EXPECT_NE(pdfText(pdf, 1).find(e.text), std::string::npos) << e.output << " " << e.hidden;
    std::string info = commandOutput("pdfinfo " + shellQuote(pdf));
    // The office tags its PDF/A export as well.
    EXPECT_EQ(info.find("Tagged:          yes") != std::string::npos, e.tagged || e.archival) << info;
    EXPECT_EQ(commandOutput("pdfinfo -meta " + shellQuote(pdf)).find("pdfaid:part") != std::string::npos, e.archival);
  }
  call(deck, "Close");
  call(app, "Quit");
}

}  // namespace

}  // namespace pm::test
