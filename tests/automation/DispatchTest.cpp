#include <gtest/gtest.h>
#include <sys/stat.h>

#include "automation/Automation.h"
#include "automation/ServerModules.h"
#include "support/Raised.h"
#include "support/TestSupport.h"

namespace pm::test {

namespace {

class Sample : public Dispatch {
 public:
  static const MemberTable& table() {
    static const MemberTable t = [] {
      MemberTable t("Sample");
      Members<Sample>(t)
          .method("Add", {P("a").as(VT::Long), P("b").as(VT::Long).opt(Variant(int32_t{10}))}, &Sample::add)
          .method("Describe", {P("text"), P("count").opt(), P("flag").opt(Variant(false))}, &Sample::describe)
          .method("Bump", {P("value")}, &Sample::bump)
          .method("BumpByVal", {P("value").byVal()}, &Sample::bump)
          .method("Typed", {P("n").as(VT::Integer)}, &Sample::typed)
          .get("Caption", {}, &Sample::getCaption)
          .let("Caption", {P("value").byVal()}, &Sample::letCaption)
          .get("Item", {P("index").as(VT::Long)}, &Sample::item)
          .method("Misread", {P("a")}, &Sample::misread);
      return t;
    }();
    return t;
  }
  const MemberTable* memberTable() const override { return &table(); }

  Variant add(Frame& f) { return Variant(f["a"].asLong() + f["b"].asLong()); }
  Variant describe(Frame& f) {
    std::string s = CStr(f["text"]) + "|" + (f.missing("count") ? "missing" : CStr(f["count"])) + "|" + CStr(f["flag"]);
    return Variant(s);
  }
  Variant bump(Frame& f) {
    f[0] = Variant(CLng(f[0]) + 1);
    return {};
  }
  Variant typed(Frame& f) {
    f[0] = Variant(int16_t(f[0].asInteger() * 2));
    return Variant(f[0].asInteger());
  }
  Variant getCaption(Frame&) { return Variant(caption); }
  Variant letCaption(Frame& f) {
    caption = CStr(f[0]);
    return {};
  }
  Variant item(Frame& f) { return Variant(f[0].asLong() * 100); }
  // Reads a parameter its table does not declare.
  Variant misread(Frame& f) { return f["b"]; }
  std::string caption;
};

}  // namespace

TEST(Dispatch, PositionalNamedAndDefaultsInAnyCase) {
  auto o = std::make_shared<Sample>();
  EXPECT_EQ(call(o, "Add", {2, 3}), Variant(int32_t{5}));
  EXPECT_EQ(call(o, "Add", {2}), Variant(int32_t{12}));
  EXPECT_EQ(call(o, "Add", {Named("b", 1), Named("a", 4)}), Variant(int32_t{5}));
  EXPECT_EQ(call(o, "Add", {Variant(int32_t{1}), Variant::missing()}), Variant(int32_t{11}));
  EXPECT_EQ(call(o, "Describe", {"x"}), Variant("x|missing|False"));
  EXPECT_EQ(call(o, "Describe", {"x", Named("FLAG", true)}), Variant("x|missing|True"));
  EXPECT_EQ(call(o, "Describe", {"x", 7}), Variant("x|7|False"));
  // Names are case-insensitive.
  EXPECT_EQ(call(o, "aDD", {1, 1}), Variant(int32_t{2}));
  let(o, "CAPTION", Variant("hello"));
  EXPECT_EQ(get(o, "caption"), Variant("hello"));
  // A property get with arguments can be called like a method.
  EXPECT_EQ(call(o, "item", {3}), Variant(int32_t{300}));
}

TEST(Dispatch, ByReferenceWritesBack) {
  auto o = std::make_shared<Sample>();
  Variant v(int32_t{41});
  call(o, "Bump", {ByRef(v)});
  EXPECT_EQ(v, Variant(int32_t{42}));
  call(o, "BumpByVal", {ByRef(v)});
  EXPECT_EQ(v, Variant(int32_t{42})) << "a by-value parameter must not write back";
  Variant n("3");
  EXPECT_EQ(call(o, "Typed", {ByRef(n)}), Variant(int16_t{6}));
  EXPECT_EQ(n, Variant(int16_t{6})) << "a typed by-reference parameter writes back its coerced value";
}

TEST(Dispatch, ErrorsChangeNothing) {
  auto o = std::make_shared<Sample>();
  EXPECT_EQ(errorOf([&] { call(o, "Nope"); }), basic::MemberNotSupported);
  EXPECT_EQ(errorOf([&] { call(o, "Add"); }), basic::ArgumentNotOptional);
  EXPECT_EQ(errorOf([&] { call(o, "Add", {Named("b", 1)}); }), basic::ArgumentNotOptional);
  EXPECT_EQ(errorOf([&] { call(o, "Add", {"x", 1}); }), basic::TypeMismatch);
  EXPECT_EQ(errorOf([&] { call(o, "Add", {1, 2, 3}); }), basic::WrongArgumentCount);
  EXPECT_EQ(errorOf([&] { call(o, "Add", {Named("c", 1)}); }), 448);
  EXPECT_EQ(errorOf([&] { call(o, "Add", {Named("a", 1), Named("A", 2)}); }), basic::InvalidProcedureCall);
  EXPECT_EQ(errorOf([&] { let(o, "Add", Variant(int32_t{1})); }), basic::WrongArgumentCount);
  EXPECT_EQ(errorOf([&] { call(ObjectRef(), "Add", {1}); }), basic::ObjectVariableNotSet);
  EXPECT_EQ(errorOf([&] { objectOf(Variant("x")); }), basic::ObjectRequired);
  EXPECT_EQ(errorOf([&] { call(o, "Misread", {1}); }), basic::InternalError)
      << "a body reading a parameter by a name its table lacks must fail, not read another slot";
  // Member groups take the order their class lists, not the order of their names; a group left out of the
  // list, or listed but never registered, is a fault of the build.
  EXPECT_EQ(groupOrder("C", {"properties", "items"}, {"items", "properties"}), (std::vector<size_t>{1, 0}));
  EXPECT_EQ(errorOf([&] { groupOrder("C", {"properties", "items"}, {"items"}); }), basic::InternalError);
  EXPECT_EQ(errorOf([&] { groupOrder("C", {"items"}, {"items", "signatures"}); }), basic::InternalError);
  EXPECT_EQ(groupOrder("C", {"+probes", "items"}, {"items"}), (std::vector<size_t>{1, 0})) << "extras follow";
  // A failed call changes nothing.
  Variant v(int32_t{1});
  EXPECT_EQ(errorOf([&] { call(o, "Typed", {ByRef(v), 2}); }), basic::WrongArgumentCount);
  EXPECT_EQ(v, Variant(int32_t{1}));
}

TEST(Dispatch, DispatchIdsSharedByGetAndLet) {
  const MemberTable& t = Sample::table();
  const MemberSpec* g = t.find("Caption", Invoke::Get);
  const MemberSpec* l = t.find("Caption", Invoke::Let);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(g->dispid, l->dispid);
  EXPECT_NE(t.find("Add", Invoke::Method)->dispid, g->dispid);
}

TEST(Errors, TrapReleasesAndRaisesAgainWithTheTitle) {
  ObjectRef held = std::make_shared<Sample>();
  EXPECT_EQ(raised([&] {
              passErrorsOn({&held}, [&]() -> int { pm::raise(basic::FileNotFound, "gone", "Word.Application"); });
            }),
            (Raised{basic::FileNotFound, "gone", "Pressmark"}));
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(raised([] { passErrorsOn({}, []() -> int { throw std::runtime_error("engine broke"); }); }),
            (Raised{basic::InternalError, "engine broke", "Pressmark"}));
  EXPECT_FALSE(ignoreErrors([] { pm::raise(5); }));
}

TEST(Errors, DescriptionsNeverQuoteCredentials) {
  const std::pair<const char*, const char*> cases[] = {
      {"cannot reach smtp://alice:s3cret@mail.example.org:25: refused",
       "cannot reach smtp://mail.example.org:25: refused"},
      {"\"https://u:p@h/x?y\" and ftp://v@w", "\"https://h/x?y\" and ftp://w"},
      {"DSN=x;UID=alice;PWD=s3cret;Server=y", "DSN=x;UID=alice;PWD=***;Server=y"},
      {"Password={a;b}}c} left", "Password=*** left"},
      {"no URL user@host here, WPWD=1", "no URL user@host here, WPWD=1"},
  };
  for (const auto& [in, out] : cases) {
    AutomationError e(5, "Pressmark", in);
    EXPECT_EQ(e.description(), out);
    EXPECT_STREQ(e.what(), out);
  }
}

TEST(ClassRegistryTest, CreateByProgIdOrClassId) {
  ScopedClass c("Test.Sample", "{AAAAAAAA-0000-0000-0000-000000000001}", [] { return std::make_shared<Sample>(); });
  EXPECT_NE(CreateObject("test.sample"), nullptr);
  EXPECT_NE(CreateObject("{aaaaaaaa-0000-0000-0000-000000000001}"), nullptr);
  EXPECT_NE(CreateObject("AAAAAAAA-0000-0000-0000-000000000001"), nullptr);
  Raised missing = raised([] { CreateObject("Test.Missing"); });
  EXPECT_EQ(missing.number, basic::CannotCreateObject);
  EXPECT_NE(missing.description.find("Test.Missing"), std::string::npos);
}

TEST(ClassRegistryTest, LaterRegistrationShadowsUntilRemoved) {
  auto with = [](const char* caption) {
    return [caption] {
      auto s = std::make_shared<Sample>();
      s->caption = caption;
      return s;
    };
  };
  ScopedClass a("Test.Shadow", "", with("first"));
  {
    ScopedClass b("Test.Shadow", "", with("second"));
    EXPECT_EQ(get(CreateObject("Test.Shadow"), "Caption"), Variant("second"));
  }
  EXPECT_EQ(get(CreateObject("Test.Shadow"), "Caption"), Variant("first"));
}

// A class a server registers but the module table does not name can be
// created in a program that links the server, never through the command.
TEST(ServerModulesTest, EveryClassOfTheLinkedServersIsInTheModuleTable) {
  int servers = 0;
  for (const auto& e : ClassRegistry::instance().entries()) {
    if (e.progId == "Pressmark.CreatePDF") continue;
    ++servers;
    for (const std::string& name : {e.progId, e.clsid}) {
      if (!name.empty()) {
        EXPECT_NE(serverModuleFor(name), nullptr) << name;
      }
    }
  }
  EXPECT_GE(servers, 11);
  EXPECT_EQ(serverModuleFor("ACROEXCH.pddoc")->name, std::string("pdf"));
  EXPECT_EQ(serverModuleFor("Pressmark.CreatePDF"), nullptr);
}

// Only a library nobody else could have put there is loaded, and a refusal
// says why.
TEST(ServerModulesTest, LoadsOnlyWhatNoOtherUserCanWriteAndSaysWhyNot) {
  TempDir shared, own;
  ASSERT_EQ(::chmod(shared.path().c_str(), 0777), 0);
  for (const std::string& f : {shared.file("m.so"), own.file("m.so"), own.file("open.so")})
    writeFile(f, "not a library");
  ASSERT_EQ(::chmod(own.file("open.so").c_str(), 0666), 0);
  struct Case {
    std::string path, says;
  };
  for (const Case& c : std::vector<Case>{
           {"pressmark-servers/pdf.so", "is not absolute"},
           {own.file("missing.so"), "cannot be found"},
           {shared.file("m.so"), shared.path() + " can be written by other users"},
           {own.file("open.so"), own.file("open.so") + " can be written by other users"},
           {own.file("m.so"), "cannot be loaded"},
       }) {
    try {
      loadServerModuleFile(c.path);
      ADD_FAILURE() << c.path;
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), basic::CannotCreateObject) << c.path;
      EXPECT_EQ(e.source(), "Pressmark");
      EXPECT_NE(e.description().find(c.says), std::string::npos) << e.description();
    }
  }
}

}  // namespace pm::test
