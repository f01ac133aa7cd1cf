// The Support Information window: the start-up log with the current colour
// status, to read and to save for the maker's technical support.
#ifndef OSTREL_SHELL_SUPPORT_H
#define OSTREL_SHELL_SUPPORT_H

struct Plan;

void SUPPORT_ShowInfo(Plan *window);

#endif
