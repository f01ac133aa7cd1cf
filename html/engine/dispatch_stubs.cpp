// Stand-ins for the table and form operations of the composer until they
// are linked in: tables are read as plain content and forms make no
// controls. The definitions are weak, so the real ones replace them.
#include "html/engine/composer.h"
#include "html/engine/form.h"
#include "html/engine/table.h"

// A weak definition yields to an ordinary one of the same symbol at link time without a
// duplicate-definition error. If none is linked, the weak one stays in use, so the composer links
// and runs either way.
#define HTML_STUB __attribute__((weak))

// TABLE, with BORDER written without a value passed as "".
int HTML_BeginTable(HTMLComposer* composer, const char* align, const char* bgcolor,
                    const char* border, const char* borderStyle, const char* cellPadding,
                    const char* cellSpacing, const char* nowrap, const char* width);

// Returns 1 without touching the composer, so nothing is pushed on the document's tableStack from
// here.
HTML_STUB int HTML_BeginTable(HTMLComposer*, const char*, const char*, const char*, const char*,
                              const char*, const char*, const char*, const char*)
{
    return 1;
}
HTML_STUB int HTML_EndTable(HTMLComposer*) { return 1; }
HTML_STUB int HTML_BeginCaption(HTMLComposer*, const char*) { return 1; }
HTML_STUB int HTML_EndCaption(HTMLComposer*) { return 1; }
HTML_STUB int HTML_BeginRow(HTMLComposer*, const char*, const char*, const char*) { return 1; }
HTML_STUB int HTML_EndRow(HTMLComposer*) { return 1; }
HTML_STUB int HTML_BeginDataCell(HTMLComposer*, const char*, const char*, const char*,
                                 const char*, const char*, const char*, const char*)
{
    return 1;
}
HTML_STUB int HTML_BeginHeaderCell(HTMLComposer*, const char*, const char*, const char*,
                                   const char*, const char*, const char*, const char*)
{
    return 1;
}
HTML_STUB int HTML_EndCell(HTMLComposer*, HTMLElement*) { return 1; }

// Peeks at the last entry of tableStack without popping it: with a count of 2 it returns items[1].
// An empty stack gives a null return and a kind of Void. The caller may pass a null kind when it
// needs the element alone.
HTML_STUB HTMLElement* HTML_InnermostTableItem(HTMLComposer* composer, HTMLElementType* kind)
{
    const PtrVector& stack = composer->document->tableStack;
    HTMLElement* top = stack.count > 0 ? static_cast<HTMLElement*>(stack.items[stack.count - 1]) : nullptr;
    if (kind)
        *kind = top ? top->type : HTMLElementType::Void;
    return top;
}

// True between a table's start and its next cell. A stack of BeginTable gives 1, BeginTable then
// BeginCell gives 0, and an empty stack gives 0 because the null element ends the test before kind
// is looked at.
HTML_STUB int HTML_InTableOutsideCell(HTMLComposer* composer)
{
    HTMLElementType kind = HTMLElementType::Void;
    return HTML_InnermostTableItem(composer, &kind) && kind != HTMLElementType::BeginCell;
}

// Like the other form operations below, this returns 1 and creates no element or control, so the
// document's controls pointer is left as it was.
HTML_STUB int HTML_BeginForm(HTMLComposer*, const char*, const char*, const char*) { return 1; }
HTML_STUB int HTML_EndForm(HTMLComposer*) { return 1; }
HTML_STUB int HTML_AddInput(HTMLComposer*, int, int, const char*, const char*, const char*,
                            const char*, const char*, const char*, const char*, const char*,
                            const char*)
{
    return 1;
}
HTML_STUB int HTML_BeginSelect(HTMLComposer*, const char*, int, const char*) { return 1; }
HTML_STUB int HTML_EndSelect(HTMLComposer*) { return 1; }
HTML_STUB int HTML_AddOption(HTMLComposer*, int, const char*) { return 1; }
HTML_STUB int HTML_BeginTextArea(HTMLComposer*, const char*, const char*, const char*,
                                 const char*, const char*, const char*)
{
    return 1;
}
HTML_STUB int HTML_EndTextArea(HTMLComposer*) { return 1; }
