// The main window on a Chinese desktop: status texts, the operator menu and the navigation
// buttons, the program's own dialogs and real message boxes with our own button captions, all
// from the zh_CN catalogue built into the program folder; the caption stays the system's name.
// The program is started once; the cases run in order.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <gtkmm/separatormenuitem.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "TGtkDialogs.h"
#include "Translation.h"
#include "WindowFixture.h"
#include "WindowParts.h"
#include "uPreferences.h"
#include "uSimpleTextViewer.h"

namespace quillon::test {
namespace {

const char* kStartPage =
    "<!doctype html><html><head><title>Start</title></head><body>Start</body></html>";
const char* kFormPage = R"(<!doctype html><html><head><title>Pay</title></head>
<body><form method="post" action="/paid.html"><input name="amount" value="12.50"></form>
</body></html>)";
const char* kPaidPage =
    "<!doctype html><html><head><title>Paid</title></head><body>Paid</body></html>";

// What a real message box showed: its caption, text and button captions by response.
struct TBoxSeen {
  std::string Title;
  std::string Text;
  std::map<int, std::string> Buttons;
};

class TLanguageTest : public TWindowFixture {
 public:
  static void SetUpTestSuite() {
    // The operator's desktop is Chinese; the program starts its translation as start-up does.
    setenv("LANGUAGE", "zh_CN", 1);
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    StartTranslation(QUILLON_TEST_LOCALE_DIR);
    CreateProgram(kStartPage, {{"/form.html", kFormPage}, {"/paid.html", kPaidPage}},
                  [](const std::filesystem::path& folder) {
                    // A deployment problem, which the status bar shows once the view exists.
                    std::ofstream(folder / "Deployment.ini", std::ios::app)
                        << "[Engine]\nHardwareAcceleration=fast\n";
                  });
    Window->show();
    StartPanel1 = Parts(*Window).StatusBar1->PanelText(1);
    ASSERT_TRUE(Runtime->StartMainProcess());
  }

  // Runs show with the real GTK dialogs; the first message box that shows is read and
  // answered with response from its own loop.
  static TBoxSeen ShowAndAnswerBox(const std::function<void()>& show, int response) {
    struct TAnswer {
      int Response;
      TBoxSeen Seen;
      bool Done = false;
    } answer{response, {}};
    auto scripted = Window->SetDialogs(std::make_unique<TGtkDialogs>(Window->gobj()));
    const guint poll = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
          auto* a = static_cast<TAnswer*>(data);
          GtkWidget* box = MappedMessageBox();
          if (!box) return G_SOURCE_CONTINUE;
          a->Seen.Title = gtk_window_get_title(GTK_WINDOW(box));
          gchar* text = nullptr;
          g_object_get(box, "text", &text, nullptr);
          a->Seen.Text = text ? text : "";
          g_free(text);
          for (int r : {GTK_RESPONSE_OK, GTK_RESPONSE_YES, GTK_RESPONSE_NO, GTK_RESPONSE_CANCEL})
            if (GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), r))
              a->Seen.Buttons[r] = gtk_button_get_label(GTK_BUTTON(b));
          gtk_dialog_response(GTK_DIALOG(box), a->Response);
          a->Done = true;
          return G_SOURCE_REMOVE;
        },
        &answer);
    show();
    EXPECT_TRUE(RunUntil([&] { return answer.Done; })) << "no message box showed";
    if (!answer.Done) g_source_remove(poll);
    Window->SetDialogs(std::move(scripted));
    return answer.Seen;
  }

  static std::string StartPanel1;
};

std::string TLanguageTest::StartPanel1;

std::vector<std::string> Captions(Gtk::Menu& menu) {
  std::vector<std::string> captions;
  for (auto* item : menu.get_children()) {
    auto* menuItem = dynamic_cast<Gtk::MenuItem*>(item);
    captions.push_back(dynamic_cast<Gtk::SeparatorMenuItem*>(item) ? "-" : menuItem->get_label());
  }
  return captions;
}

TEST_F(TLanguageTest, StatusTextsAreChinese) {
  EXPECT_EQ(StartPanel1, "正在启动浏览器，请稍候...");
  ASSERT_TRUE(RunUntil([] { return Loaded(StartPageUrl(*Server)) && Panel(0) == "完成"; }));
  EXPECT_EQ(
      Panel(1),
      "Deployment.ini：[Engine] HardwareAcceleration 必须是 never、on-demand 或 always：fast");
  EXPECT_EQ(Window->get_title(), "Vellumo") << "the caption is the system's name";
}

TEST_F(TLanguageTest, OperatorMenuAndNavigationButtonsAreChinese) {
  Parts(*Window).PopupMenu1Popup();
  EXPECT_EQ(Captions(*Parts(*Window).PopupMenu1),
            (std::vector<std::string>{"显示开发者工具", "-", "打开文件...", "-", "打印",
                                      "打印为 PDF", "-", "缩放", "-", "设置...", "解析主机..."}));
  Gtk::Menu* zoom = nullptr;
  for (auto* item : Parts(*Window).PopupMenu1->get_children())
    if (auto* menuItem = dynamic_cast<Gtk::MenuItem*>(item); menuItem && menuItem->get_submenu())
      zoom = menuItem->get_submenu();
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(Captions(*zoom), (std::vector<std::string>{"放大", "缩小", "重置缩放"}));
  const std::pair<Gtk::Button*, const char*> buttons[] = {
      {Parts(*Window).BackBtn, "后退"},
      {Parts(*Window).ForwardBtn, "前进"},
      {Parts(*Window).ReloadBtn, "刷新"},
      {Parts(*Window).StopBtn, "停止"},
  };
  for (const auto& [button, tip] : buttons) EXPECT_EQ(button->get_tooltip_text(), tip);
}

TEST_F(TLanguageTest, ResolveHostAsksAndAnswersInChinese) {
  Dialogs->InputAnswers.push_back(std::nullopt);  // cancel: the start page's host is resolved
  const std::size_t messages = Dialogs->Messages.size();
  Parts(*Window).Resolvehost1Click();
  ASSERT_TRUE(RunUntil([&] { return Dialogs->Messages.size() > messages; }));
  EXPECT_EQ(Dialogs->InputDefaults.back(), "解析主机|网址：|" + StartPageUrl(*Server));
  EXPECT_EQ(Dialogs->Messages.back().Text, "解析到的 IP：127.0.0.1");
}

// The reload of a form's answer asks in a real question box with our own Chinese buttons; the
// form is not sent on No.
TEST_F(TLanguageTest, TheResendQuestionIsARealBoxWithChineseButtons) {
  Parts(*Window).Chromium1.LoadURL(Server->Url("/form.html"));
  ASSERT_TRUE(RunUntil([] { return Loaded(Server->Url("/form.html")); }));
  ASSERT_TRUE(RunScript(View(), "document.forms[0].submit(); 'sent'"));
  ASSERT_TRUE(RunUntil([] { return Loaded(Server->Url("/paid.html")); }));
  const int posts = Posts("/paid.html");

  const TBoxSeen seen = ShowAndAnswerBox([] { Parts(*Window).ReloadBtnClick(); }, GTK_RESPONSE_NO);
  EXPECT_EQ(seen.Title, "Vellumo");
  EXPECT_EQ(seen.Text,
            "此页面是表单提交的结果。重新加载会再次提交表单（例如再次付款）。要再次提交表单吗？");
  EXPECT_EQ(seen.Buttons, (std::map<int, std::string>{{GTK_RESPONSE_YES, "是(_Y)"},
                                                      {GTK_RESPONSE_NO, "否(_N)"}}));
  ASSERT_TRUE(RunUntil([] { return !webkit_web_view_is_loading(View()); }));
  EXPECT_EQ(Posts("/paid.html"), posts) << "No sends nothing";
}

TEST_F(TLanguageTest, TheMessageBoxHasOurOwnChineseOk) {
  const TBoxSeen seen = ShowAndAnswerBox(
      [] {
        Parts(*Window).Dialogs().ShowMessage(_("The PDF file was generated successfully"),
                                             TMessageKind::Plain);
      },
      GTK_RESPONSE_OK);
  EXPECT_EQ(seen.Text, "PDF 文件已成功生成");
  EXPECT_EQ(seen.Buttons, (std::map<int, std::string>{{GTK_RESPONSE_OK, "确定(_O)"}}));
}

TEST_F(TLanguageTest, ThePreferencesFormAndTheTextViewerAreChinese) {
  TPreferencesFrm preferences;
  EXPECT_EQ(preferences.get_title(), "设置");
  EXPECT_EQ(preferences.OkBtn.get_label(), "确定");
  EXPECT_EQ(preferences.CancelBtn.get_label(), "取消");
  std::vector<std::string> types;
  for (int i = 0; i < 5; ++i) {
    preferences.ProxyTypeCbx.set_active(i);
    types.push_back(preferences.ProxyTypeCbx.get_active_text());
  }
  EXPECT_EQ(types, (std::vector<std::string>{"直接连接", "自动检测", "系统设置", "指定服务器",
                                             "PAC 脚本"}));
  TSimpleTextViewerFrm viewer;
  EXPECT_EQ(viewer.get_title(), "文本查看器");
  EXPECT_EQ(viewer.CloseBtn.get_label(), "关闭(_C)");
}

// The translations of a catalogue (.po): the text of every msgstr, continuation lines joined.
std::vector<std::string> CatalogueTranslations(const std::string& file) {
  std::vector<std::string> texts;
  std::ifstream in(file);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    const bool starts = line.rfind("msgstr", 0) == 0;
    if (starts) {
      texts.emplace_back();
      inside = true;
    } else if (line.empty() || line[0] != '"') {
      inside = false;
    }
    if (!inside) continue;
    const auto open = line.find('"');
    const auto close = line.rfind('"');
    if (open != std::string::npos && close > open)
      texts.back() += line.substr(open + 1, close - open - 1);
  }
  return texts;
}

// Whether any installed font has a glyph for every character of chars.
bool SomeFontCovers(const std::set<gunichar>& chars, std::string* family) {
  FcCharSet* wanted = FcCharSetCreate();
  for (gunichar c : chars) FcCharSetAddChar(wanted, c);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  const bool covered = fonts && fonts->nfont > 0;
  FcChar8* name = nullptr;
  if (covered && family &&
      FcPatternGetString(fonts->fonts[0], FC_FAMILY, 0, &name) == FcResultMatch)
    *family = reinterpret_cast<const char*>(name);
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  FcCharSetDestroy(wanted);
  return covered;
}

// Every Chinese text the terminal shows (status bar, menu, dialogs, the offline page) needs a
// font with its glyphs, or it shows as boxes that no text comparison notices. The package
// recommends one; this fails on a machine without.
TEST_F(TLanguageTest, AFontOnTheMachineHasTheGlyphsOfEveryChineseText) {
  const auto texts = CatalogueTranslations(QUILLON_TEST_ZH_CATALOGUE);
  std::set<gunichar> chars;
  for (const auto& text : texts)
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p))
      if (const gunichar c = g_utf8_get_char(p); c > 0x7F) chars.insert(c);
  ASSERT_GT(chars.size(), 200u) << "the catalogue was not read: " << QUILLON_TEST_ZH_CATALOGUE;
  std::string family;
  if (SomeFontCovers(chars, &family)) {
    SUCCEED() << family;
    return;
  }
  std::string missing;
  for (gunichar c : chars)
    if (!SomeFontCovers({c}, nullptr)) {
      char utf8[8] = {};
      g_unichar_to_utf8(c, utf8);
      missing += utf8;
    }
  ADD_FAILURE() << "no installed font has every glyph of the Chinese texts (install "
                   "fonts-wqy-microhei or fonts-noto-cjk); no font at all for: "
                << missing;
}

}  // namespace
}  // namespace quillon::test
