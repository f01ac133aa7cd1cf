// The procedures of every printed document. Device coordinates run
// downwards from the top of the page; M, L and T turn them upwards.
#include "print/ps_device.h"

// Defines the PostScript procedures that page code calls; M, L and T compute yOffset minus y, so
// after 792 setupcoords from a zero offset, y 100 lands at 692. The ellipse procedures share one
// matrix in ellipsedict and put the old one back before returning, so a later stroke keeps an even
// line width. Run-length image data starts with a count byte: 2 repeats the next index 3 times
// (count + 1), 130 announces 3 separate indices (count - 127), so a run fills at most 128 pixels
// of rleblock. latin1font leaves out FID because definefont supplies its own.
const char PS_PrologText[] = R"PS(%
% Coordinates: y grows downwards from yOffset, the top of the page.
/yOffset 0 def
% ysize setupcoords: makes a page ysize points high the drawing area.
/setupcoords { yOffset add /yOffset exch def } bind def
/M { yOffset exch sub moveto } bind def
/L { yOffset exch sub lineto } bind def
/T { yOffset exch sub translate } bind def
%
% x0 y0 x1 y1 rectangle: the outline of a rectangle.
/rectangle {
  4 dict begin
  /y1 exch def /x1 exch def /y0 exch def /x0 exch def
  newpath x0 y0 M x1 y0 L x1 y1 L x0 y1 L closepath
  1 setlinewidth stroke
  end
} bind def
% xRadius yRadius x0 y0 x1 y1 roundedrectangle: drawn square-cornered.
/roundedrectangle { rectangle pop pop } bind def
%
% x y string myshowtext...: text starting at, ending at or centred on x,
% with its baseline at y.
/myshowtextleft { 3 1 roll M show } bind def
/myshowtextright { dup stringwidth pop 4 -1 roll exch sub 3 -1 roll M show } bind def
/myshowtextcenter { dup stringwidth pop 2 div 4 -1 roll exch sub 3 -1 roll M show } bind def
%
% Ellipses: x y xrad yrad ellipse adds a whole ellipse to the path.
/ellipsedict 12 dict def
ellipsedict /mtrx matrix put
/ellipse {
  ellipsedict begin
  /yrad exch def /xrad exch def /y exch def /x exch def
  /savematrix mtrx currentmatrix def
  x y T xrad yrad scale
  0 0 1 0 360 arc
  savematrix setmatrix
  end
} def
% x y xrad yrad a1num a1den a2num a2den: the part of an ellipse from the
% angle atan(a1num, a1den) to atan(a2num, a2den), counter-clockwise on the
% page. The angles are those of points in page coordinates, so the unit
% circle is flipped to run downwards like them.
/ellipseangles {
  /a2den exch def /a2num exch def /a1den exch def /a1num exch def
  /yrad exch def /xrad exch def /y exch def /x exch def
  /savematrix mtrx currentmatrix def
  x y T xrad yrad neg scale
} def
/ellipsepart {
  ellipsedict begin
  ellipseangles
  0 0 1 a1num a1den atan a2num a2den atan arcn
  savematrix setmatrix
  end
} def
% The same operands: a wedge from the centre along that part.
/pie {
  ellipsedict begin
  ellipseangles
  0 0 moveto
  0 0 1 a1num a1den atan a2num a2den atan arcn
  0 0 lineto closepath
  savematrix setmatrix
  end
} def
%
% xLeft yTop xRight yBottom pushcliprectangle: clips until popcliprectangle.
/pushcliprectangle {
  4 dict begin
  /yb exch def /xr exch def /yt exch def /xl exch def
  gsave
  newpath xl yt M xr yt L xr yb L xl yb L closepath clip newpath
  end
} bind def
/popcliprectangle { grestore } bind def
%
% Printers without colour images get grey ones: I = (20 R + 32 G + 12 B) / 64.
/colorimage where { pop } {
  /colortogray {
    /cg_rgb exch def
    /cg_n cg_rgb length 3 idiv def
    /cg_gray where { pop cg_gray length cg_n lt } { true } ifelse
    { /cg_gray cg_n string def } if
    0 1 cg_n 1 sub {
      /cg_i exch def
      cg_gray cg_i
      cg_rgb cg_i 3 mul get 20 mul
      cg_rgb cg_i 3 mul 1 add get 32 mul add
      cg_rgb cg_i 3 mul 2 add get 12 mul add
      64 idiv put
    } for
    cg_gray 0 cg_n getinterval
  } bind def
  % proc1 proc2 mergeprocs: a procedure running proc1, then proc2.
  /mergeprocs { exch [ exch /exec load 4 -1 roll /exec load ] cvx } bind def
  % width height bits matrix proc false 3 colorimage
  /colorimage { pop pop { colortogray } mergeprocs image } bind def
} ifelse
%
% dopic: a w x h image of 8-bit RGB read as hex into pix.
/w 200 def
/h 200 def
/picstr 600 string def
/bwstr 200 string def
% rgbstring bwproc graystring
/bwproc {
  /bw_rgb exch def
  /bw_n bw_rgb length 3 idiv def
  bwstr length bw_n lt { /bwstr bw_n string def } if
  0 1 bw_n 1 sub {
    /bw_i exch def
    bwstr bw_i
    bw_rgb bw_i 3 mul get 20 mul
    bw_rgb bw_i 3 mul 1 add get 32 mul add
    bw_rgb bw_i 3 mul 2 add get 12 mul add
    64 idiv put
  } for
  bwstr 0 bw_n getinterval
} bind def
/dopic {
  /pix where { pop } { /pix picstr def } ifelse
  gsave
  w h 8 [w 0 0 h neg 0 h]
  /colorimage where
    { pop { currentfile pix readhexstring pop } false 3 colorimage }
    { { currentfile pix readhexstring pop bwproc } image }
  ifelse
  grestore
} bind def
%
% w h 8 matrix rlecmapimage: an image of run-length coded indices into
% cmap (3 bytes an entry); rlebmapimage: the same with grey entries.
/rlecmapimage {
  /rlebuf 1 string def
  /rleblock 384 string def
  {
    currentfile rlebuf readhexstring pop 0 get /rlecount exch def
    rlecount 128 ge {
      0 1 rlecount 128 sub {
        3 mul rleblock exch
        currentfile rlebuf readhexstring pop 0 get 3 mul cmap exch 3 getinterval
        putinterval
      } for
      rleblock 0 rlecount 127 sub 3 mul getinterval
    } {
      currentfile rlebuf readhexstring pop 0 get 3 mul cmap exch 3 getinterval
      /rlergb exch def
      0 1 rlecount { 3 mul rleblock exch rlergb putinterval } for
      rleblock 0 rlecount 1 add 3 mul getinterval
    } ifelse
  }
  false 3 colorimage
} bind def
/rlebmapimage {
  /rlebuf 1 string def
  /rleblock 128 string def
  {
    currentfile rlebuf readhexstring pop 0 get /rlecount exch def
    rlecount 128 ge {
      0 1 rlecount 128 sub {
        rleblock exch currentfile rlebuf readhexstring pop 0 get cmap exch get put
      } for
      rleblock 0 rlecount 127 sub getinterval
    } {
      currentfile rlebuf readhexstring pop 0 get cmap exch get
      /rlegray exch def
      0 1 rlecount { rleblock exch rlegray put } for
      rleblock 0 rlecount 1 add getinterval
    } ifelse
  }
  image
} bind def
%
% The upper half of ISO Latin-1, 0xA0 to 0xFF: pages are Latin-1 text.
/latin1upper [
/space /exclamdown /cent /sterling /currency /yen /brokenbar /section
/dieresis /copyright /ordfeminine /guillemotleft /logicalnot /hyphen /registered /macron
/degree /plusminus /twosuperior /threesuperior /acute /mu /paragraph /periodcentered
/cedilla /onesuperior /ordmasculine /guillemotright /onequarter /onehalf /threequarters /questiondown
/Agrave /Aacute /Acircumflex /Atilde /Adieresis /Aring /AE /Ccedilla
/Egrave /Eacute /Ecircumflex /Edieresis /Igrave /Iacute /Icircumflex /Idieresis
/Eth /Ntilde /Ograve /Oacute /Ocircumflex /Otilde /Odieresis /multiply
/Oslash /Ugrave /Uacute /Ucircumflex /Udieresis /Yacute /Thorn /germandbls
/agrave /aacute /acircumflex /atilde /adieresis /aring /ae /ccedilla
/egrave /eacute /ecircumflex /edieresis /igrave /iacute /icircumflex /idieresis
/eth /ntilde /ograve /oacute /ocircumflex /otilde /odieresis /divide
/oslash /ugrave /uacute /ucircumflex /udieresis /yacute /thorn /ydieresis
] def
% name latin1font: defines the font of that name again under its name, its
% own encoding below 0xA0 and the Latin-1 letters from there on, so that
% findfont answers the re-encoded font for the rest of the document. A byte
% that names no letter of the font sets a space, whose width the layout
% knows, where each printer would set its own .notdef.
/latin1font {
  dup findfont
  dup length dict begin
    { 1 index /FID ne { def } { pop pop } ifelse } forall
    /Encoding Encoding 256 array copy def
    0 1 95 { Encoding exch dup 160 add exch latin1upper exch get put } for
    currentdict /CharStrings known {
      0 1 255 {
        dup Encoding exch get dup /.notdef eq exch CharStrings exch known not or
        { Encoding exch /space put } { pop } ifelse
      } for
    } if
    currentdict
  end
  definefont pop
} bind def
/Times-Roman latin1font
/Times-Italic latin1font
/Times-Bold latin1font
/Times-BoldItalic latin1font
/Courier latin1font
)PS";
