// The custom URL menu: entries read once at start-up from the file named by
// Custom_URL_Menu_File (else the installation's default), "keyword = value"
// lines: "menu" names the menu, "title" the next entry, "url" adds an entry,
// "sep" a separator. Every browser window shows them as one more menu.
#pragma once

#include <X11/Intrinsic.h>

struct PlanWidgets;

// Reads the file; sets Custom_URL_Menu ("true" when a file was read) and,
// when the file names none, Custome_URL_Menu_Name "URL".
void CUSTOMMENU_Load(void);
// Adds an entry; an empty URL adds a separator named by the title; a title
// already present adds nothing; an empty title is the URL.
void CUSTOMMENU_AddEntry(const char *url, const char *title);
// The menu's items in the window's pane.
void CUSTOMMENU_CreateItems(PlanWidgets *widgets, Widget pane);
void CUSTOMMENU_OnActivate(Widget item, XtPointer window, XtPointer call);
void CUSTOMMENU_OnArm(Widget item, XtPointer window, XtPointer call);
// Frees the entries (exit) when the menu was read.
void CUSTOMMENU_Free(void);
int CUSTOMMENU_Count(void);
