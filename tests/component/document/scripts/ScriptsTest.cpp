// Document's scripts, actions, attachments and form data over the real PDF
// server, read back from the saved file and from the files exported; against
// the recording server, the forwarded calls with their arguments in order and
// the spelling loop; and spelling over Hunspell, mail through a local SMTP
// sink and form submission to a local web server, all through Document.

// GCC 12 takes a member of std::regex's compiled states for uninitialised
// when the sanitizers instrument this file (a known false positive of its
// flow analysis); the warning says nothing about this code.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <sys/stat.h>

#include <regex>

#include "support/LocalService.h"
#include "component/document/annots/Fixture.h"
#include "support/PdfRead.h"
#include "servers/pdf/external/Mail.h"

namespace pm::test {

class OverServer : public PdfTest {
 protected:
  void SetUp() override {
    PdfTest::SetUp();
    moduleState().strAcrobatVersion = "7.1";
    doc = openDocument(path);
    js = objectOf(call(doc, "CreateJavaScriptObject"));
  }
  std::string saved() {
    std::string out = dir.file("saved.pdf");
    call(doc, "SaveAs", {out});
    return out;
  }
  // A small form: a text field below another name, a check box, a password
  // field and an empty one.
  void form() {
    let(objectOf(call(js, "addField", {"person.name", "text", 0, V({72, 700, 272, 680})})), "value", kValue);
    let(objectOf(call(js, "addField", {"person.city", "text", 0, V({72, 650, 272, 630})})), "value", kCity);
    call(objectOf(call(js, "addField", {"agree", "checkbox", 0, V({72, 500, 92, 480})})), "checkThisBox", {0});
    ObjectRef pw = objectOf(call(js, "addField", {"secret", "text", 0, V({72, 600, 272, 580})}));
    let(pw, "password", true);
    let(pw, "value", "hunter2");
  }
  // The form data, and the annotations when asked, written to the file in
  // the format its extension names.
  void exportTo(const std::string& file, bool withAnnots = false) {
    std::string ext = file.substr(file.rfind('.') + 1);
    std::vector<Arg> args = {false, true, Variant::missing()};
    if (ext == "fdf") args.push_back(false);
    if (ext == "txt") args = {true, V({"person.name", "person.city", "agree"})};
    args.push_back(file);
    if (withAnnots) args.push_back(true);
    call(doc,
         ext == "fdf"    ? "ExportAsFDF"
         : ext == "xfdf" ? "ExportAsXFDF"
                         : "ExportAsText",
         std::span<const Arg>(args));
  }
  void importFrom(const std::string& file) {
    std::string ext = file.substr(file.rfind('.') + 1);
    if (ext == "txt")
      call(doc, "ImportTextData", {file, 0});
    else
      call(doc, ext == "fdf" ? "ImportAnFDF" : "ImportAnXFDF", {file});
  }
  std::string value(const std::string& field) { return CStr(get(objectOf(call(js, "getField", {field})), "value")); }
  // Each annotation as "type@page name author: contents".
  std::vector<std::string> annotations() {
    std::vector<std::string> out;
    Variant all = call(js, "getAnnots");
    if (all.isArray())
      for (const Variant& a : all.array().data()) {
        ObjectRef o = objectOf(a);
        out.push_back(CStr(get(o, "type")) + "@" + CStr(get(o, "page")) + " " + CStr(get(o, "name")) + " " +
                      CStr(get(o, "author")) + ": " + CStr(get(o, "contents")));
      }
    return out;
  }

  static constexpr const char* kValue = "Zoë Ångström 日本語 \"q\" (x) \\ ü";
  static constexpr const char* kCity = "Łódź & <Kraków>";
  ObjectRef doc, js;
};

TEST_F(OverServer, ScriptsAndActionsReachTheSavedFile) {
  call(doc, "AddScript", {"init", "var greeting = \"hello\";"});
  call(doc, "AddScript", {"extra", "var y = 2;"});
  call(doc, "AddScript", {"zeta", "var z = 3;"});
  call(doc, "RemoveScript", {"extra"});
  call(doc, "SetDocumentAction", {3, "app.alert('print');"});
  call(doc, "SetPageAction", {2, 1, "app.alert('leave');"});
  call(doc, "SetPageAction", {1, 0, "app.alert('open');"});
  std::string out = saved();
  // The name tree holds the two scripts left, in name order.
  const std::pair<const char*, const char*> entries[] = {
      {"Root/Names/JavaScript/Names/0", "(init)"},
      {"Root/Names/JavaScript/Names/1/JS", "greeting"},
      {"Root/Names/JavaScript/Names/2", "(zeta)"},

      {"Root/AA/WP/S", "/JavaScript"},
      {"Root/AA/WP/JS", "(app.alert\\('print'\\);)"},
      {"Root/Pages/Kids/1/AA/C/JS", "(app.alert\\('leave'\\);)"},
      {"Root/Pages/Kids/0/AA/O/JS", "(app.alert\\('open'\\);)"},
  };
  EXPECT_EQ(at(out, "Root/Names/JavaScript/Names/4"), "");
  EXPECT_EQ(at(out, "Root/Pages/Kids/0/AA/C"), "");
  for (const auto& [where, value] : entries) EXPECT_THAT(at(out, where), HasSubstr(value)) << where;
  expectClean(out);
  EXPECT_RAISES("no script named", call(doc, "RemoveScript", {"extra"}));
}

TEST_F(OverServer, AFileAttachedIsExportedBackIdentical) {
  std::string notes = dir.file("notes.txt");
  std::string bytes("Ünïcode notes\r\nline two\0\x01\xff binary tail", 40);
  writeFile(notes, bytes);
  EXPECT_EQ(call(doc, "AttachFile", {"data", notes}), Variant(true));
  std::string back = dir.file("back.txt");
  call(doc, "ExportDataObject", {"data", back});
  EXPECT_EQ(readFile(back), bytes);
  EXPECT_EQ(CStr(get(objectOf(get(doc, "DataObjects").array().data()[0]), "name")), "data");
  EXPECT_EQ(propsOf(objectOf(call(js, "getDataObject", {"data"})), {"path", "size"}), "path=notes.txt size=40");
  EXPECT_RAISES("not supported", call(js, "exportDataObject", {"data", back, false, 2}));
  EXPECT_EQ(atEach(saved(), "Root/Names/EmbeddedFiles/Names/", {"0", "1/Type"}), "0=(data) 1/Type=/Filespec");
  // Listed among the document's associated files, as an archive needs it.
  EXPECT_EQ(atEach(saved(), "Root/AF/", {"0/AFRelationship", "0/UF", "1"}),
            "0/AFRelationship=/Unspecified "
            "0/UF=(notes.txt) 1=");
  call(doc, "RemoveDataObject", {"data"});
  EXPECT_EQ(at(saved(), "Root/AF"), "");
  EXPECT_TRUE(get(doc, "DataObjects").isNull());
  EXPECT_THROW(call(doc, "ExportDataObject", {"data", dir.file("gone.txt")}), AutomationError);
  EXPECT_FALSE(exists(dir.file("gone.txt")));
  EXPECT_THROW(call(doc, "DeleteSound", {"beep"}), AutomationError);
  EXPECT_THROW(call(doc, "RemoveIcon", {"pic"}), AutomationError);
  for (const char* member : {"ExportXFAData", "ImportXFAData"})
    EXPECT_THAT(raised([&] { call(doc, member, {dir.file("x.xdp")}); }).description,
                ::testing::AllOf(HasSubstr("XFA"), HasSubstr("not supported")))
        << member;
}

TEST_F(OverServer, FormDataRoundTripsWithNonAsciiValues) {
  form();
  for (const char* name : {"data.fdf", "data.xfdf", "data.txt"}) {
    SCOPED_TRACE(name);
    std::string p = dir.file(name);
    exportTo(p);
    EXPECT_THAT(readFile(p), Not(HasSubstr("hunter2"))) << "password fields stay out";
    call(js, "resetForm");
    ASSERT_EQ(value("person.name"), "");
    importFrom(p);
    EXPECT_EQ(value("person.name"), kValue);
    EXPECT_EQ(value("person.city"), kCity);
    EXPECT_EQ(value("agree"), "Yes");
  }
  // The values imported last are in the saved file.
  EXPECT_EQ(fieldEntry(saved(), "person.name", "V").rfind("<FEFF", 0), 0u) << "saved as UTF-16";
}

TEST_F(OverServer, ExportsThatCannotBeWrittenRaiseAndLeaveNothing) {
  form();
  // A folder in the file's place, and a folder that is not there.
  for (const char* ext : {".fdf", ".xfdf", ".txt"}) {
    ASSERT_EQ(mkdir(dir.file(std::string("taken") + ext).c_str(), 0700), 0);
    for (const std::string& t : {dir.file("taken"), dir.file("missing/data")})
      EXPECT_THROW(exportTo(t + ext), AutomationError) << t << ext;
  }
  for (const std::string& n : dir.names()) EXPECT_THAT(n, Not(HasSubstr(".part")));
  EXPECT_FALSE(exists(dir.file("missing")));
}

TEST_F(OverServer, AnnotationsTravelWithTheFormData) {
  form();
  addAnnot(js, {{"Type", "Text", "Page", 1, "Point", V({int16_t(50), int16_t(300)}), "Name", "Note1", "Author", "Zoë",
                 "contents", "Prüfen ✓ <bitte> & \"danke\"", "StrokeColor", V({"RGB", 1, 0, 0})}});
  addAnnot(js, {{"Type", "Square", "Page", 0, "Rect", V({int16_t(100), int16_t(100), int16_t(200), int16_t(150)}),
                 "Name", "Box", "Author", "Ann", "contents", "boxed"}});
  addAnnot(js, {{"Type", "Highlight", "Page", 0, "Quads", V({V({72, 720, 200, 720, 72, 700, 200, 700})}), "Name",
                 "Mark", "Author", "Ann", "StrokeColor", V({"RGB", 1, 1, 0})}});
  const std::vector<std::string> before = annotations();
  ASSERT_EQ(before.size(), 3u);
  for (const char* name : {"a.fdf", "a.xfdf"}) {
    SCOPED_TRACE(name);
    std::string p = dir.file(name);
    exportTo(p, true);
    Variant all = call(js, "getAnnots");
    for (const Variant& a : all.array().data()) call(objectOf(a), "destroy");
    ASSERT_TRUE(annotations().empty());
    call(js, "resetForm");
    importFrom(p);
    EXPECT_EQ(annotations(), before) << readFile(p);
    EXPECT_EQ(value("person.name"), kValue);
    // Importing again replaces the annotations of the same name.
    importFrom(p);
    EXPECT_EQ(annotations(), before);
  }
  std::vector<double> q;
  Variant quads = get(objectOf(call(js, "getAnnot", {0, "Mark"})), "quads");
  for (const Variant& v : quads.array().at({0}).array().data()) q.push_back(CDbl(v));
  EXPECT_EQ(q, (std::vector<double>{72, 720, 200, 720, 72, 700, 200, 700})) << "the highlighted area came back";
  std::string xfdf = readFile(dir.file("a.xfdf"));
  for (const char* part : {"<text page=\"1\"", "color=\"#FF0000\"", "coords=\"72,720,200,720,72,700,200,700\""})
    EXPECT_THAT(xfdf, HasSubstr(part));
  expectClean(saved());
  // Without the flag no annotation is written.
  exportTo(dir.file("b.xfdf"));
  EXPECT_THAT(readFile(dir.file("b.xfdf")), Not(HasSubstr("<annots>")));
}

using pm::recording::Recorder;
using ScriptsOrchestration = AnnotFixture;

TEST_F(ScriptsOrchestration, SubmitFormToURLTakesThirteenOrFourteenArgumentsByVersion) {
  const std::string all = "False, True, Array(\"a\"), True, True, True, True, True, True, True, True, \"pw\"";
  const std::string none = "True, False, \"\", False, False, False, False, False, False, False, False, \"\"";
  const std::vector<Variant> given = {"http://h/s", false, true, V({"a"}), true, true, true,
                                      true,         true,  true, true,     true, "pw", true};
  // Version, arguments, what the viewer's submitForm gets after the address.
  const std::tuple<const char*, std::vector<Variant>, std::string> cases[] = {
      {"7.1", {"http://h/s"}, none + ", False"},
      {"6.0", given, all + ", True"},
      {"5.0", given, all},
      {"", {"http://h/s"}, none},
      {"5.1", {"http://h/s", true, false, "a"}, none + ", False"},
  };
  ObjectRef d = open();
  for (const auto& [version, given, line] : cases) {
    moduleState().strAcrobatVersion = version;
    rec->clear();
    std::vector<Arg> args(given.begin(), given.end());
    call(d, "SubmitFormToURL", std::span<const Arg>(args));
    EXPECT_EQ(rec->transcript(), Lines{"JSO call submitForm(\"http://h/s\", " + line + ")"}) << "version " << version;
  }
}

using SpellCheck = ScriptsOrchestration;

TEST_F(SpellCheck, FailuresOfSingleWordsAndPagesArePassedOver) {
  // A second recorder shadows the fixture's for a document of its own.
  auto r2 = Recorder::create();
  recordViewerDocument(*r2);
  r2->on("JSO", "NumPages").returns(Variant(int32_t(3)));
  // The second page's words cannot be counted; on the first page the second
  // word is no text and the check of the third fails after the checker has
  // answered once.
  r2->on("JSO", "getPageNumWords").does([](auto&, std::span<const Arg> a) {
    int32_t p = CLng(a[0].get());
    if (p == 1) raise(5, "no words here");
    return Variant(int32_t(p == 0 ? 3 : 1));
  });
  r2->on("JSO", "GetPageNthWord").does([](auto&, std::span<const Arg> a) {
    int32_t p = CLng(a[0].get()), w = CLng(a[1].get());
    if (p == 0 && w == 1) return Variant(int32_t(5));
    return Variant(p == 0 ? (w == 0 ? "good" : "bad") : "worse");
  });
  r2->on("JSO", "spell").returnsObject("spell");
  int calls = 0;
  r2->on("spell", "checkWord").does([&calls](auto&, std::span<const Arg> a) {
    ++calls;
    if (CStr(a[0].get()) == "bad") raise(5, "the checker stumbled");
    if (CStr(a[0].get()) == "worse") return V({"worst"});
    return Variant::null();
  });
  ObjectRef d2 = createDocument();
  Variant r = call(d2, "SpellCheckPDF", {"|"});
  EXPECT_EQ(calls, 3);
  ASSERT_TRUE(r.isArray());
  EXPECT_EQ(r.array().data(), (std::vector<Variant>{Variant("worse|worst")}));
}

// The shell's --help and the Python docstrings show these texts.
TEST(DocumentTable, EveryMemberHasAHelpText) {
  for (const MemberSpec& m : Document::table().members()) EXPECT_FALSE(m.help.empty()) << m.name;
}

std::string script(const char* name) {
  return std::string(PRESSMARK_SOURCE_DIR) + "/tests/support/" + name;
}

class Sending : public OverServer {
 protected:
  DocSpec layout() override {
    return textPages({{"Helo wrold, this text has a tset."}, {"Every word here is right."}});
  }
  void SetUp() override {
    OverServer::SetUp();
    ObjectRef name = objectOf(call(js, "addField", {"name", "text", 0, V({72, 700, 272, 680})}));
    let(name, "value", "Zoë Ångström");
    ObjectRef cb = objectOf(call(js, "addField", {"agree", "checkbox", 0, V({72, 500, 92, 480})}));
    call(cb, "checkThisBox", {0});
  }
};

// ---- Spelling ----

TEST_F(Sending, SpellCheckFindsMisspeltWordsWithSuggestions) {
  test::ScopedEnv dict("PRESSMARK_SPELL_DICTIONARY", "en_US");
  Variant r = call(doc, "SpellCheckPDF");
  ASSERT_TRUE(r.isArray());
  std::vector<std::string> entries;
  for (const Variant& v : r.array().data()) entries.push_back(CStr(v));
  auto entry = [&](const std::string& word) {
    for (const std::string& e : entries)
      if (e == word || e.rfind(word + "^", 0) == 0) return e;
    return std::string();
  };
  EXPECT_THAT(entry("wrold") + entry("tset"), HoldsAll({"^world", "^test"}));
  EXPECT_EQ(entry("text"), "") << "correct words are not questioned";
  EXPECT_EQ(call(doc, "SpellCheckPDF", {"^", 2}), Variant(int16_t(-1))) << "the second page is spelt right";
  Variant one = call(doc, "SpellCheckPDF", {" / ", 1});
  ASSERT_TRUE(one.isArray());
  EXPECT_EQ(one.array().size(), entries.size());
}

TEST_F(Sending, TheDictionaryFollowsTheLocaleUnlessOneIsNamed) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"", "de_AT.UTF-8@euro", "No spelling dictionary for de_AT"},
      {"", "C.UTF-8", ""},
      {"/usr/share/hunspell/en_US.dic", "de_AT.UTF-8", ""},
      {"/usr/share/hunspell/en_US", "de_AT.UTF-8", ""},
      {"/nowhere/xx.dic", "C", "The spelling dictionary /nowhere/xx.dic (with its .aff file) does not exist"},
  };
  for (const auto& [setting, lcAll, error] : cases) {
    test::ScopedEnv dict("PRESSMARK_SPELL_DICTIONARY", setting);
    test::ScopedEnv locale("LC_ALL", lcAll);
    std::string e = raised([&] { call(doc, "SpellCheckPDF", {"^", 1}); }).description;
    EXPECT_EQ(e.empty(), !*error) << setting << " " << lcAll << ": " << e;
    EXPECT_THAT(e, HasSubstr(error));
  }
}

// ---- Mail ----

class Mail : public Sending {
 protected:
  void SetUp() override {
    Sending::SetUp();
    ASSERT_EQ(mkdir(inbox().c_str(), 0700), 0);
    sink =
        std::make_unique<LocalService>(std::vector<std::string>{"/usr/bin/python3", script("smtp_sink.py"), inbox()});
    server = std::make_unique<test::ScopedEnv>("PRESSMARK_SMTP_SERVER", "127.0.0.1");
    port = std::make_unique<test::ScopedEnv>("PRESSMARK_SMTP_PORT", std::to_string(sink->port()));
    sender = std::make_unique<test::ScopedEnv>("PRESSMARK_SMTP_SENDER", "Pressmark <forms@example.org>");
  }
  void TearDown() override { sink.reset(); }
  std::string inbox() { return dir.file("inbox"); }
  // The base64 part whose headers hold the marker (an attachment:
  // "Content-Disposition: attachment"), decoded.
  static std::string part(const std::string& eml, const std::string& marker) {
    size_t disp = eml.find(marker);
    if (disp == std::string::npos) return "";
    size_t start = eml.find("\r\n\r\n", disp) + 4;
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char ch : eml.substr(start, eml.find("\r\n--", start) - start)) {
      if (digits.find(ch) == std::string::npos) continue;  // line breaks and padding
      acc = (acc << 6) | static_cast<uint32_t>(digits.find(ch));
      if ((bits += 6) >= 8) out += static_cast<char>((acc >> (bits -= 8)) & 0xFF);
    }
    return out;
  }
  std::unique_ptr<LocalService> sink;
  std::unique_ptr<test::ScopedEnv> server, port, sender;
};

TEST_F(Mail, TheDocumentArrivesWithItsRecipients) {
  call(doc, "Save", {1});
  call(doc, "EmailDocument",
       {false, "ann@example.org; Bob <bob@example.org>, Zoë <zoe@example.org>", "cc@example.org", "hidden@example.org",
        "Formulär – ready", "Hello,\r\nthe form is attached. Grüße"});
  std::string env = readFile(inbox() + "/m0.env");
  EXPECT_EQ(env,
            "forms@example.org\nann@example.org\nbob@example.org\nzoe@example.org\ncc@example.org\n"
            "hidden@example.org\n");
  std::string eml = readFile(inbox() + "/m0.eml");
  EXPECT_THAT(eml, HasSubstr("To: ann@example.org, Bob <bob@example.org>, =?UTF-8?B?Wm/Dqw==?= <zoe@example.org>\r\n"))
      << eml.substr(0, 600);
  EXPECT_EQ(part(eml, "text/plain; charset=UTF-8"), "Hello,\r\nthe form is attached. Grüße");
  EXPECT_THAT(eml, HasSubstr("Cc: cc@example.org\r\n"));
  EXPECT_EQ(eml.find("hidden@example.org"), std::string::npos) << "Bcc stays out of the headers";
  EXPECT_THAT(eml, HoldsAll({"Subject: =?UTF-8?B?", "filename=\"doc.pdf\""}));
  // Byte for byte the document as saved, but for the two values a PDF
  // writer renews at every write: the second file identifier and the
  // generation of the free list's head.
  auto renewed = [](std::string s) {
    // An identifier is written in hex or as a literal string, whichever is
    // shorter for its random bytes.
    const std::string id = "(<[0-9A-F]*>|\\((?:[^\\\\)]|\\\\.)*\\))";
    s = std::regex_replace(s, std::regex("/ID\\[" + id + id + "\\]"), "/ID[$1<>]");
    return std::regex_replace(s, std::regex("0000000000 [0-9]{5} f"), "0000000000 ----- f");
  };
  std::string sent = part(eml, "Content-Disposition: attachment");
  EXPECT_EQ(renewed(sent), renewed(readFile(path)));
}

TEST_F(Mail, TheFormDataArrivesAsFdf) {
  call(doc, "EmailForm", {false, "ann@example.org", "", "", "Data", ""});
  std::string eml = readFile(inbox() + "/m0.eml");
  EXPECT_THAT(eml, HasSubstr("filename=\"doc.fdf\""));
  std::string fdf = part(eml, "Content-Disposition: attachment");
  EXPECT_EQ(fdf.rfind("%FDF-1.2", 0), 0u) << fdf;
  // The FDF writer's round trip: OverServer.FormDataRoundTripsWithNonAsciiValues.
  EXPECT_THAT(fdf, HoldsAll({"/T (agree) /V /Yes", "/T (name)"})) << fdf;
}

TEST_F(Mail, SettingsFromTheRegistryWhenTheEnvironmentHasNone) {
  TempDir reg;
  char port[16];
  std::snprintf(port, sizeof port, "%08x", static_cast<unsigned>(sink->port()));
  writeFile(reg.file("HKEY_CURRENT_USER.reg"),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Pressmark\\Mail]\r\n"
            "\"Server\"=\"127.0.0.1\"\r\n\"Port\"=dword:" +
                std::string(port) + "\r\n\"Sender\"=\"Registry <reg@example.org>\"\r\n");
  test::ScopedEnv where("PRESSMARK_REGISTRY", reg.path());
  test::ScopedEnv noServer("PRESSMARK_SMTP_SERVER", ""), noPort("PRESSMARK_SMTP_PORT", ""),
      noSender("PRESSMARK_SMTP_SENDER", "");
  call(doc, "EmailForm", {false, "ann@example.org"});
  EXPECT_EQ(readFile(inbox() + "/m0.env"), "reg@example.org\nann@example.org\n");
}

TEST_F(Mail, CredentialsGoOnlyOverTlsUnlessPlainTextIsAllowed) {
  test::ScopedEnv user("PRESSMARK_SMTP_USER", "alice"), password("PRESSMARK_SMTP_PASSWORD", "s3cret");
  EXPECT_RAISES("offers no TLS", call(doc, "EmailForm", {false, "ann@example.org"}));
  EXPECT_FALSE(exists(inbox() + "/m0.env")) << "nothing went out";
  {
    test::ScopedEnv allow("PRESSMARK_SMTP_ALLOW_PLAIN", "1");
    call(doc, "EmailForm", {false, "ann@example.org"});
    EXPECT_TRUE(exists(inbox() + "/m0.env"));
  }
  // A server address with credentials in it never shows them in an error.
  test::ScopedEnv inUrl("PRESSMARK_SMTP_SERVER", "smtp://bob:hunter2@127.0.0.1"), closed("PRESSMARK_SMTP_PORT", "1");
  std::string e = raised([&] { call(doc, "EmailForm", {false, "ann@example.org"}); }).description;
  EXPECT_EQ(e.find("hunter2"), std::string::npos) << e;
  EXPECT_THAT(e, HasSubstr("smtp://127.0.0.1:1")) << e;
}

TEST_F(Mail, MissingSettingsAndRecipientsAreErrors) {
  EXPECT_RAISES("at least one recipient", call(doc, "EmailDocument", {false}));
  EXPECT_RAISES("is not a mail address", call(doc, "EmailDocument", {false, "not-an-address"}));
  {
    TempDir emptyRegistry;
    test::ScopedEnv where("PRESSMARK_REGISTRY", emptyRegistry.path());
    test::ScopedEnv none("PRESSMARK_SMTP_SERVER", "");
    EXPECT_RAISES("No mail server is set", call(doc, "EmailForm", {false, "a@example.org"}));
  }
  EXPECT_FALSE(exists(inbox() + "/m0.env")) << "nothing was sent";
}

// ---- Form submission ----

class Submit : public Sending {
 protected:
  void SetUp() override {
    Sending::SetUp();
    ASSERT_EQ(mkdir(box().c_str(), 0700), 0);
    web = std::make_unique<LocalService>(std::vector<std::string>{"/usr/bin/python3", script("http_sink.py"), box()});
  }
  std::string box() { return dir.file("requests"); }
  std::string url(const std::string& p) { return "http://127.0.0.1:" + std::to_string(web->port()) + p; }
  std::string request(int n) { return readFile(box() + "/r" + std::to_string(n) + ".req"); }
  std::string body(int n) { return readFile(box() + "/r" + std::to_string(n) + ".body"); }
  std::unique_ptr<LocalService> web;
};

TEST_F(Submit, EachFormatArrivesAsAsked) {
  // FDF (the default), XFDF, HTML form encoding by POST and by GET, the PDF.
  call(doc, "SubmitFormToURL", {url("/fdf")});
  call(doc, "SubmitFormToURL", {url("/xfdf"), true, false, Variant::missing(), false, false, true});
  call(doc, "SubmitFormToURL", {url("/post"), false});
  call(doc, "SubmitFormToURL", {url("/get?x=1"), false, false, V({"name"}), true});
  call(doc, "SubmitFormToURL", {url("/pdf"), false, false, Variant::missing(), false, false, false, false, true});
  std::vector<std::string> requests;
  for (int n = 0; n < 5; ++n) requests.push_back(request(n));
  EXPECT_EQ(requests, (std::vector<std::string>{
                          "POST\n/fdf\napplication/vnd.fdf\n", "POST\n/xfdf\napplication/vnd.adobe.xfdf\n",
                          "POST\n/post\napplication/x-www-form-urlencoded\n",
                          "GET\n/get?x=1&name=Zo%C3%AB+%C3%85ngstr%C3%B6m\n\n", "POST\n/pdf\napplication/pdf\n"}));
  EXPECT_THAT(body(0), HasSubstr("/T (agree) /V /Yes")) << body(0);
  EXPECT_THAT(body(1), HasSubstr("<value>Zoë Ångström</value>")) << body(1);
  EXPECT_EQ(body(2), "name=Zo%C3%AB+%C3%85ngstr%C3%B6m&agree=Yes");
  EXPECT_EQ(body(4).rfind("%PDF-", 0), 0u);
}

TEST_F(Submit, RefusalsAndUnreachableServersAreErrors) {
  EXPECT_RAISES("HTTP status 404", call(doc, "SubmitFormToURL", {url("/missing")}));
  EXPECT_RAISES("http:// or https://", call(doc, "SubmitFormToURL", {"ftp://127.0.0.1/x"}));
  // A port nobody listens on: the service's own, once it has stopped.
  std::string closed = url("/x");
  web.reset();
  EXPECT_RAISES("could not be submitted", call(doc, "SubmitFormToURL", {closed}));
  EXPECT_RAISES("not supported",
                call(doc, "SubmitFormToURL",
                     {"http://127.0.0.1:1/x", true, false, Variant::missing(), false, false, false, true}))
      << "incremental changes";
}

TEST(MailMessage, LongHeadersAreFoldedIntoShortLinesAndHeadersCannotBeInjected) {
  pm::pdf::mail::Message m;
  std::string many;
  for (int i = 0; i < 12; ++i)
    many += "Person Number " + std::to_string(i) + " <person" + std::to_string(i) + "@example.org>;";
  m.to = many;
  m.subject = "Überprüfung der Formulare für das Jahr – " + std::string(60, 'x') + " – äöü\r\nBcc: evil@example.org";
  m.body = "b";
  m.attachmentName = "a.pdf";
  m.attachmentType = "application/pdf";
  m.attachment = "%PDF-";
  std::string text = pm::pdf::mail::compose(m, "f@example.org", "Mon, 07 Dec 2026 09:00:00 +0000", "1");
  std::string headers = text.substr(0, text.find("\r\n\r\n"));
  for (size_t a = 0, b; a < headers.size(); a = b + 2) {
    b = headers.find("\r\n", a);
    if (b == std::string::npos) b = headers.size();
    EXPECT_LE(b - a, 78u) << headers.substr(a, b - a);
    EXPECT_NE(headers.substr(a, 4), "Bcc:") << "no header from the caller's text";
  }
  // A file name keeps to its parameter: quoted, and in RFC 2231 form when it is not plain.
  m.attachmentName = "Zoë \"a\\b\"\r\nBcc: x.pdf";
  text = pm::pdf::mail::compose(m, "f@example.org", "Mon, 07 Dec 2026 09:00:00 +0000", "1");
  EXPECT_THAT(text, HasSubstr("filename=\"Zo__ \\\"a\\\\b\\\"__Bcc: x.pdf\";\r\n "
                              "filename*0*=UTF-8''Zo%C3%AB%20%22a%5Cb%22%0D%0ABcc%3A%20x.pdf\r\n"))
      << text;
  EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos);
  EXPECT_EQ(pm::pdf::mail::addresses(" a@x.org ;; b@x.org, c@x.org "),
            (std::vector<std::string>{"a@x.org", "b@x.org", "c@x.org"}));
}

}  // namespace pm::test
