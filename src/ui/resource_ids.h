/* Resources of Corvane.exe, shared by the resource script and the code. */
#pragma once
#define RES_ICON 1       /* the window's icon */
#define RES_BANNER 2     /* RCDATA: the banner art, u32 width, u32 height, premultiplied BGRA rows */
#define RES_FONT 3       /* RCDATA: the brand font (TrueType) */
#define RES_CHANGELOG 4  /* RCDATA: the change notes, plain text with line feeds */
