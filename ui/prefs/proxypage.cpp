// The Proxies page (HTTP, gopher and FTP proxies, the hosts that bypass
// them, the SOCKS server) and the Miscellaneous page (home page, mail and
// news, downloads, the preferred language and four switches).
#include <Xm/Separator.h>
#include <Xm/Xm.h>

#include <algorithm>

#include "runtime/messages.h"
#include "ui/prefs/prefdlg.h"
#include "ui/prefs/prefwidgets.h"

namespace {

// The most characters that a field of the Proxies page accepts. The fields of the Miscellaneous
// page pass 0 instead and have no limit.
enum {
    FIELD_MAX = 255,
};

// The widget names of one proxy row, in the order its controls stand from left to right, and the
// message of its label. The initializers below are positional, so a new member must be added at
// the same place in each row.
struct ProxyRowNames {
    const char *label, *prefix, *host, *colon, *port, *slash;
    MessageName text;
};
// The index is shared with the dialog's proxy rows: 0 is HTTP, 1 gopher and 2 FTP. The build
// function relies on row 2 being the last one when it places the controls below.
const ProxyRowNames kProxyRows[3] = {
    {"http_proxy_label", "http_proxy_http_label", "http_proxy_text", "http_proxy_colon_label",
     "http_proxy_port_text", "http_proxy_slash_label", MSG_HTTP_PROXY},
    {"gopher_proxy_label", "gopher_proxy_gopher_label", "gopher_proxy_text",
     "gopher_proxy_colon_label", "gopher_proxy_port_text", "gopher_proxy_slash_label",
     MSG_GOPHER_PROXY},
    {"ftp_proxy_label", "ftp_proxy_ftp_label", "ftp_proxy_text", "ftp_proxy_colon_label",
     "ftp_proxy_port_text", "ftp_proxy_slash_label", MSG_FTP_PROXY},
};

// A line across the whole form, 4 pixels short of each side, already managed. Keyboard traversal
// is off so that the focus passes over it.
Widget Separator(Widget form, const char *name, Widget above, int offset) {
    return XtVaCreateManagedWidget(
        name, xmSeparatorWidgetClass, form, XtVaNestedList, PREFW_Plain(), XmNheight, 10,
        XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above, XmNtopOffset, offset,
        XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 4, XmNrightAttachment, XmATTACH_FORM,
        XmNrightOffset, 4, XmNtraversalOn, False, nullptr);
}

// A field spanning exactly the width of `like`, 5 pixels above the label's top.
void SpanLike(Widget field, Widget like, Widget label) {
    // With both sides attached, the width comes from the other field and the column count given at
    // creation no longer matters. A field that spans another follows it when it moves or is
    // resized, so the model must not in turn be attached to this field.
    XtVaSetValues(field, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget, like,
                  XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET, XmNrightWidget, like,
                  XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, label, XmNtopOffset, -5,
                  nullptr);
}

}  // namespace

// Builds each proxy row from left to right and hangs it from the label of the row before. The
// fields get neither code nor callback here.
void PREFDLG_BuildProxiesPage(PrefsDialog *dialog) {
    if (!dialog) return;
    PrefsProxiesPage &p = dialog->proxies;
    p.form = PREFW_MakePage(dialog, "proxy_prefs_form");
    // The label of the previous row; null marks the first row, which is attached to the form
    // instead.
    Widget above = nullptr;
    // Holds the labels of rows 1 and 2 only, since row 0 is the anchor that gets moved. This is
    // why the index below is i - 1.
    Widget column[2];
    for (int i = 0; i < 3; ++i) {
        PrefsProxyRow &row = p.rows[i];
        const ProxyRowNames &names = kProxyRows[i];
        row.label = PREFW_MakeLabel(p.form, names.label, PREFW_Msg(names.text));
        // The first label stands at 25, 50. Each later one starts 18 pixels below the label above
        // and shares its right edge, so the prefixes, and the fields after them, begin at the same
        // x in all three rows.
        if (!above)
            XtVaSetValues(row.label, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 50,
                          XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 25, nullptr);
        else
            XtVaSetValues(row.label, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above,
                          XmNtopOffset, 18, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET,
                          XmNrightWidget, above, nullptr);
        if (i > 0) column[i - 1] = row.label;
        // Every proxy is stored as an HTTP proxy URL: each row shows "http://".
        row.prefix = PREFW_MakeLabel(p.form, names.prefix, PREFW_Msg(MSG_HTTP_PREFIX));
        XtVaSetValues(row.prefix, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, row.label,
                      XmNleftOffset, 10, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                      row.label, nullptr);
        // The 30 columns here and the 6 of the port are only visible widths; both fields accept up
        // to FIELD_MAX characters.
        row.host = PREFW_MakeField(p.form, names.host, 30, FIELD_MAX);
        // No gap is left between prefix, host, colon and port, so that the row reads as one URL.
        XtVaSetValues(row.host, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, row.prefix,
                      XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, row.label,
                      XmNtopOffset, -5, nullptr);
        row.colon = PREFW_MakeLabel(p.form, names.colon, ":");
        XtVaSetValues(row.colon, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, row.host,
                      XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, row.label, nullptr);
        row.port = PREFW_MakeField(p.form, names.port, 6, FIELD_MAX);
        XtVaSetValues(row.port, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, row.colon,
                      XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, row.label,
                      XmNtopOffset, -5, nullptr);
        row.slash = PREFW_MakeLabel(p.form, names.slash, "/");
        XtVaSetValues(row.slash, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, row.port,
                      XmNleftOffset, 3, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                      row.label, nullptr);
        above = row.label;
    }
    // The offset repeats the 25 given to the first label, and 10 is the least distance of the
    // other two from the page's left side. The labels made below are not in the list: they end at
    // the prefix's right edge, which gives them more room.
    PREFW_FitColumn(p.rows[0].label, 25, column, 2, 10);

    const PrefsProxyRow &ftp = p.rows[2];
    p.bypassLabel = PREFW_MakeLabel(p.form, "bypass_proxy_label", PREFW_Msg(MSG_BYPASS));
    XtVaSetValues(p.bypassLabel, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, ftp.label,
                  XmNtopOffset, 18, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET, XmNrightWidget,
                  ftp.prefix, nullptr);
    p.bypassText = PREFW_MakeField(p.form, "bypass_proxy_text", 30, FIELD_MAX);
    SpanLike(p.bypassText, ftp.host, p.bypassLabel);
    p.separator = Separator(p.form, "proxy_separator", p.bypassText, 18);
    p.socksLabel = PREFW_MakeLabel(p.form, "socks_proxy_label", PREFW_Msg(MSG_SOCKS));
    XtVaSetValues(p.socksLabel, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, p.separator,
                  XmNtopOffset, 50, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET, XmNrightWidget,
                  p.bypassLabel, nullptr);
    p.socksText = PREFW_MakeField(p.form, "socks_proxy_text", 30, FIELD_MAX);
    // Spans the bypass field, which spans the FTP host field, so a change to that host field's
    // width or place carries through to both.
    SpanLike(p.socksText, p.bypassText, p.socksLabel);
}

// The home page row fixes the geometry: the labels below share its label's right edge and the
// fields below span its field, each taking it from the row before.
void PREFDLG_BuildMiscPage(PrefsDialog *dialog) {
    if (!dialog) return;
    PrefsMiscPage &p = dialog->misc;
    p.form = PREFW_MakePage(dialog, "misc_prefs_form");

    p.homeLabel = PREFW_MakeLabel(p.form, "home_page_label", PREFW_Msg(MSG_HOME_PAGE));
    XtVaSetValues(p.homeLabel, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 18, XmNleftAttachment,
                  XmATTACH_FORM, XmNleftOffset, 100, nullptr);
    // No column count is needed, as the attachments set the width: from 10 pixels after the label
    // to 75 before the form's right side. Moving the label right therefore narrows this field and
    // those that span it.
    p.homeText = PREFW_MakeField(p.form, "home_page_text", 0, 0);
    XtVaSetValues(p.homeText, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, p.homeLabel,
                  XmNleftOffset, 10, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 75,
                  XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, p.homeLabel,
                  XmNtopOffset, -5, nullptr);

    // The table holds the addresses of the page's own members, so creating a control through a row
    // stores it in the dialog.
    const struct {
        Widget *label, *field;
        const char *labelName, *fieldName;
        MessageName text;
    } rows[] = {
        {&p.emailLabel, &p.emailText, "email_address_label", "email_address_text",
         MSG_EMAIL_ADDRESS},
        {&p.serverLabel, &p.serverText, "email_server_label", "email_server_text",
         MSG_EMAIL_SERVER},
        {&p.newsLabel, &p.newsText, "news_server_label", "news_server_text", MSG_NEWS_SERVER},
        {&p.downloadLabel, &p.downloadText, "download_dir_label", "download_dir_text",
         MSG_DOWNLOAD},
    };
    Widget aboveLabel = p.homeLabel, aboveField = p.homeText;
    // Room for the four rows of the table and the language label. A row added to the table needs a
    // larger array.
    Widget column[5];
    int columnCount = 0;
    for (const auto &row : rows) {
        *row.label = PREFW_MakeLabel(p.form, row.labelName, PREFW_Msg(row.text));
        XtVaSetValues(*row.label, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, aboveLabel,
                      XmNtopOffset, 18, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET,
                      XmNrightWidget, aboveLabel, nullptr);
        *row.field = PREFW_MakeField(p.form, row.fieldName, 0, 0);
        // Each field spans the one before it, so all four end up with the edges of the home page
        // field.
        SpanLike(*row.field, aboveField, *row.label);
        column[columnCount++] = *row.label;
        aboveLabel = *row.label;
        aboveField = *row.field;
    }

    p.languageLabel = PREFW_MakeLabel(p.form, "pref_lang_label", PREFW_Msg(MSG_LANGUAGE));
    XtVaSetValues(p.languageLabel, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, aboveLabel,
                  XmNtopOffset, 18, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET, XmNrightWidget,
                  aboveLabel, nullptr);
    column[columnCount++] = p.languageLabel;
    const PrefsDialogServices *s = PREFW_Services();
    // Without a language table the menu gets no entries. A count above PREFDLG_LANGUAGE_MAX is cut
    // to it, and a negative count passes the minimum but is raised to 0 in the call below. The
    // cast gives std::min two arguments of the same type.
    const int languages =
        s->languages ? std::min(s->languageCount, static_cast<int>(PREFDLG_LANGUAGE_MAX)) : 0;
    PREFW_MakeOptionMenu(&p.language, dialog, p.form, "pref_lang_menu", "pref_lang_menu_shell",
                         "pref_lang_pull_down", s->languages, std::max(languages, 0),
                         PREFS_CODE_LANGUAGE);
    // Takes only the left edge of the download field, so the menu keeps its own width.
    XtVaSetValues(p.language.menu, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget,
                  p.downloadText, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                  p.languageLabel, XmNtopOffset, -5, nullptr);
    p.separator = Separator(p.form, "misc_separator", p.language.menu, 5);

    // The switches have no callback: OK reads them. "Use Multiple
    // Connections" carries its code all the same.
    const struct {
        // Points to the page member that receives the toggle. A code of 0 makes PREFW_MakeToggle
        // leave out the callback.
        Widget *out;
        const char *name;
        MessageName text;
        int code;
    } toggles[] = {
        {&p.toolbarToggle, "show_toolbar_toggle", MSG_SHOW_TOOLBAR, 0},
        {&p.serverMessagesToggle, "show_server_messages_toggle", MSG_SERVER_MESSAGES, 0},
        {&p.underlineToggle, "underline_links_toggle", MSG_UNDERLINE, 0},
        {&p.connectionsToggle, "use_multiple_connections_toggle", MSG_CONNECTIONS, 0},
    };
    // The switches form a chain, each 2 pixels below the one before and all starting at the
    // language menu's left edge.
    Widget above = p.separator;
    for (const auto &t : toggles) {
        *t.out = PREFW_MakeToggle(p.form, t.name, PREFW_Msg(t.text), t.code, dialog);
        XtVaSetValues(*t.out, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above, XmNtopOffset,
                      2, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget,
                      p.language.menu, nullptr);
        above = *t.out;
    }
    // Set after creation because a code other than 0 in the table would also have added the
    // callback.
    XtVaSetValues(p.connectionsToggle, PREFW_CODE(PREFS_CODE_CONNECTIONS), nullptr);
    // Runs last, when all five labels of the column exist. If the home page label is 80 wide at x
    // 100, its right edge is 180; a label 170 wide would start at 10, so the anchor moves 10
    // pixels right to keep the margin of 20, and the text fields become 10 pixels narrower.
    PREFW_FitColumn(p.homeLabel, 100, column, columnCount, 20);
}
