// ZOLTbitmap: the pictures of the players and elements, their colour maps
// and the digit font, drawn pixel by pixel through the window service.
//
// A picture is 32 rows of 32 letters; a colour map turns a letter "a".."h"
// into a palette colour, and every letter is plotted (none is transparent).
// Letter "a" is the background: the arena's green for the elements, the
// camp's colour for the players (the display changes the players' "a" entry
// before it bakes each camp's images). A digit icon is 8 x 8 letters, "a"
// background and "b" the digit; a colour of 16 or more is not plotted.
#include "ZOLTbitmap.h"

#include <cstring>

#include "Graph.h"

namespace ZOLTbitmap {

// The pictures as they are drawn. Static storage starts them out as zeros, and initBitmap copies
// the letters in from the constant rows further down. Until that has run, drawBitmap finds no
// letter from "a" to "h" in them and plots nothing.
Bitmap eater, ghost, hunter, explorer, food, bonus, mine, explosion;
// One map per picture, kept apart from the letters so that a picture can be recoloured by changing
// a map entry, with its rows left alone. These are the working copies; the starting values stay
// unchanged in PICTURES.
myColorMap eaterMap, ghostMap, hunterMap, explorerMap, foodMap, bonusMap, mineMap, explosionMap;
// Indexed by the digit itself, 0 to 9. initBitmap has to fill these before drawDigit is used: a
// cell that is still zero is not "a", so it would count as part of the digit and the whole 8 x 8
// square would come out in the digit's colour.
IconMap digitIcons[10];

namespace {

// Serves both as the number of rows and as the number of bytes copied per row, so every source row
// of a picture has to be exactly this long.
constexpr uint32_t SIZE = 32; // a picture's rows and columns
constexpr uint32_t ICON_SIZE = 8; // a digit icon's rows and columns
// Also the bound drawBitmap tests a letter against before it uses it as an index into a colour
// map.
constexpr uint32_t NBR_MAP_ENTRIES = 8; // letters "a" to "h"
// Tested by drawDigit alone. drawBitmap hands its map's colour to Graph::Plot without this test,
// so a map entry is no place to ask for a see-through pixel.
constexpr uint32_t TRANSPARENT = Graph::NBR_COLORS; // this colour and above are not plotted

using PictureRows = const char* [SIZE];
using DigitRows = const char* [ICON_SIZE];

// ---- The pictures' source rows, row 1 (top) first ------------------------------------------

// A blue disc with a wedge-shaped mouth open to the right, a black eye with a white glint.
// clang-format off
const PictureRows EATER_ROWS = {
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaabbbbbbbbaaaaaaaaaaaa",
    "aaaaaaaaabbbbbbbbbbbbbbaaaaaaaaa",
    "aaaaaaaabbbbbbbbbbbbbbbbaaaaaaaa",
    "aaaaaabbbbbbbbbbbbbbbbbbbbaaaaaa",
    "aaaaabbbbbbbbbbdddbbbbbbbbbaaaaa",
    "aaaaabbbbbbbbbdeeddbbbbbbbbaaaaa",
    "aaaabbbbbbbbbbdedddbbbbbbbaaaaaa",
    "aaabbbbbbbbbbbdddddbbbbbbaaaaaaa",
    "aaabbbbbbbbbbbdddddbbbbaaaaaaaaa",
    "aabbbbbbbbbbbbbdddbbbbaaaaaaaaaa",
    "aabbbbbbbbbbbbbbbbbbbaaaaaaaaaaa",
    "aabbbbbbbbbbbbbbbbbaaaaaaaaaaaaa",
    "aabbbbbbbbbbbbbbbbaaaaaaaaaaaaaa",
    "abbbbbbbbbbbbbbbbaaaaaaaaaaaaaaa",
    "abbbbbbbbbbbbbbbaaaaaaaaaaaaaaaa",
    "abbbbbbbbbbbbbbbbaaaaaaaaaaaaaaa",
    "aabbbbbbbbbbbbbbbbaaaaaaaaaaaaaa",
    "aabbbbbbbbbbbbbbbbbaaaaaaaaaaaaa",
    "aabbbbbbbbbbbbbbbbbbbaaaaaaaaaaa",
    "aabbbbbbbbbbbbbbbbbbbbaaaaaaaaaa",
    "aaabbbbbbbbbbbbbbbbbbbbaaaaaaaaa",
    "aaabbbbbbbbbbbbbbbbbbbbbbaaaaaaa",
    "aaaabbbbbbbbbbbbbbbbbbbbbbaaaaaa",
    "aaaaabbbbbbbbbbbbbbbbbbbbbbaaaaa",
    "aaaaabbbbbbbbbbbbbbbbbbbbbbaaaaa",
    "aaaaaabbbbbbbbbbbbbbbbbbbbaaaaaa",
    "aaaaaaaabbbbbbbbbbbbbbbbaaaaaaaa",
    "aaaaaaaaabbbbbbbbbbbbbbaaaaaaaaa",
    "aaaaaaaaaaaabbbbbbbbaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
};
// clang-format on

// A white ghost with black outline and eyes and an arm at each side.
// clang-format off
const PictureRows GHOST_ROWS = {
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaccccccaaaaaaaaaaaaa",
    "aaaaaaaaaaaccbbbbbbccaaaaaaaaaaa",
    "aaaaaaaaaccbbbbbbbbbbccaaaaaaaaa",
    "aaaaaaaacbbbbbbbbbbbbbbcaaaaaaaa",
    "aaaaaaacbbbbbbbbbbbbbbbbcaaaaaaa",
    "aaaaaaacbbbbbbbbbbbbbbbbcaaaaaaa",
    "aaaaaacbbbbccbbbbbbccbbbbcaaaaaa",
    "aaaaaacbbbcbccbbbbcbccbbbcaaaaaa",
    "aaaaaacbbbccccbbbbccccbbbcaaaaaa",
    "aaaaaacbbbccccbbbbccccbbbcaaaaaa",
    "aaaaacbbbbccccbbbbccccbbbbcaaaaa",
    "aaaaacbbbbbccbbbbbbccbbbbbcaaaaa",
    "aaaacbbbbbbbbbbbbbbbbbbbbbbcaaaa",
    "aaaacbbbbbbbbbbbbbbbbbbbbbbcaaaa",
    "aaacbbbbbbbbbbbbbbbbbbbbbbbbcaaa",
    "aacbbbbbbbbbbbbbbbbbbbbbbbbbbcaa",
    "acbbbbbbbbbbbbbbbbbbbbbbbbbbbbca",
    "acbbbbbbbbbbbbbbbbbbbbbbbbbbbbca",
    "acccbbbbbbbbbbbbbbbbbbbbbbbbccca",
    "aaaacbbbbbbbbbbbbbbbbbbbbbbcaaaa",
    "aaaaacbbbbbbbbbbbbbbbbbbbbcaaaaa",
    "aaaaacbbbbbbbbbbbbbbbbbbbbcaaaaa",
    "aaaaacbbbbbbbbbbbbbbbbbbbbcaaaaa",
    "aaaaacbbbbbbbbbbbbbbbbbbbbcaaaaa",
    "aaaaacbbbbbbbbbbbbbbbbbbbbcaaaaa",
    "aaaaacbbbbccbbbbcbbbbccbbbcaaaaa",
    "aaaaaacbbcaacbbcacbbcaacbbcaaaaa",
    "aaaaaaaccaaaaccaaaccaaaaccaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
};
// clang-format on

// A yellow disc with black brows and red eyes, holding a grey, white and brown gun
// across its lower half.
// clang-format off
const PictureRows HUNTER_ROWS = {
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaabbbbbbbbbbaaaaaaaaaaa",
    "aaaaaaaaabbbbbbbbbbbbbbaaaaaaaaa",
    "aaaaaaaabbbbbbbbbbbbbbbbaaaaaaaa",
    "aaaaaabbbcbbbbbbbbbbbbcbbbaaaaaa",
    "aaaaaabbccccbbbbbbbbccccbbaaaaaa",
    "aaaaabbbbccccbbbbbbccccbbbbaaaaa",
    "aaaabbbbbbbccccbbccccbbbbbbbaaaa",
    "aaaabbbbbbbbccccccccbbbbbbbbaaaa",
    "aaabbbbbbbbbbbccccbbbbbbbbbbbaaa",
    "aaabbbbbbbbdddbbbbdddbbbbbbbbaaa",
    "aaabbbbbbbdddddbbdddddbbbbbbbaaa",
    "aaabbbbbbbdddddbbdddddbbbbbbbaaa",
    "aaabbbbbbbbdddbbbbdddbbbbbbbbaaa",
    "aaabbbbbbbbbbbbbbbbbbbbbbbbbbaaa",
    "aaabbbbbbbbbbbbbbbbbbbbbbbbbbaaa",
    "aaabbbbbbbbbbbbbbbbbbbbbbbbbbaaa",
    "aaabbbbbbbbbbbbbbbbbbbbbbbbbbeea",
    "aggggggggfffffffffffffffffffffff",
    "aggggggggeeeeeeeeeeeeeeeeeeeeeee",
    "aggggggggeeeeeeeeeeeeeeeeeeeeeee",
    "aggggggggeeeeeeeeeeeeeeeeeeeeeee",
    "agggggbbbbbbeeebbbbbbbbbbbaaaaaa",
    "agggggbbbbbbeeebbbbbbbbbbbaaaaaa",
    "agggggaabbbbbbbbbbbbbbbbaaaaaaaa",
    "agggggaaabbbbbbbbbbbbbbaaaaaaaaa",
    "aaaaaaaaaaabbbbbbbbbbaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
};
// clang-format on

// A blue disc wearing a red cap with white stripes, a black eye and a white mouth.
// clang-format off
const PictureRows EXPLORER_ROWS = {
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaacccceeccccaaaaaaaaaaa",
    "aaaaaaaaaeccccceeccccceaaaaaaaaa",
    "aaaaaaaaeeccccceeccccceeaaaaaaaa",
    "aaaaaacceeccccceeccccceeccaaaaaa",
    "aaaaaacceeccccceeccccceeccaaaaaa",
    "aaaaaccceeccccceeccccceecccaaaaa",
    "aaaacccceeccccceeccccceeccccccca",
    "aaaabbbbbbbbbbccccccccccccccccca",
    "aaabbbbbbbbbbbccccccccccccccccca",
    "aaabbbbbbbbbbbbbbbbbbbbbbbbbbaaa",
    "aaabbbbbbbbbbbbbbbbdddbbbbbbbaaa",
    "aaabbbbbbbbbbbbbbbdddddbbbbbbaaa",
    "aaabbbbbbbbbbbbbbbdddddbbbbbbaaa",
    "aaabbbbbbbbbbbbbbbbdddbbbbbbbaaa",
    "aaabbbbbbbbbbbbbbbbbbbbbbbbbbaaa",
    "aaabbbbbbbbbbbbbbbbbbbbbbbbbbaaa",
    "aaabbbbbbbbbbbbbbbbbbbbbbebbbaaa",
    "aaabbbbbbbbbbbebbbbbbbbbebbbbaaa",
    "aaaabbbbbbbbbbbeeeeeeeeebbbbaaaa",
    "aaaabbbbbbbbbbbbbeeeeebbbbbbaaaa",
    "aaaaabbbbbbbbbbbbbbbbbbbbbbaaaaa",
    "aaaaaabbbbbbbbbbbbbbbbbbbbaaaaaa",
    "aaaaaabbbbbbbbbbbbbbbbbbbbaaaaaa",
    "aaaaaaaabbbbbbbbbbbbbbbbaaaaaaaa",
    "aaaaaaaaabbbbbbbbbbbbbbaaaaaaaaa",
    "aaaaaaaaaaabbbbbbbbbbaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
};
// clang-format on

// A red apple with a black stalk and white highlights.
// clang-format off
const PictureRows FOOD_ROWS = {
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaddddaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaddddaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaddaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaddaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaadddaaaaaaaaaaaaaa",
    "aaaaaaaaacccccaddacccccaaaaaaaaa",
    "aaaaaaaccccccccccccccccccaaaaaaa",
    "aaaaaaacccccccccccccccccccaaaaaa",
    "aaaaacccccccccccccccccccccaaaaaa",
    "aaaacccccccccccccccffcffcccaaaaa",
    "aaaacccccccccccccccffccffccaaaaa",
    "aaaaccccccccccccccccffccffccaaaa",
    "aaaaccccccccccccccccfffcffccaaaa",
    "aaaaccccccccccccccccccfcccccaaaa",
    "aaaaccccccccccccccccccccccccaaaa",
    "aaaaacccccccccccccccccccccccaaaa",
    "aaaaaccccccccccccccccccccccaaaaa",
    "aaaaaccccccccccccccccccccccaaaaa",
    "aaaaaaccccccccccccccccccccaaaaaa",
    "aaaaaaaccccccccccccccccccaaaaaaa",
    "aaaaaaaaccccccccccccccccaaaaaaaa",
    "aaaaaaaaaaaccccccccccccaaaaaaaaa",
    "aaaaaaaaaaaaacccccccaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
};
// clang-format on

// A yellow euro sign with black shading.
// clang-format off
const PictureRows BONUS_ROWS = {
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaabbbbbbbbbbaaaaaaaaa",
    "aaaaaaaaaaabbbbbbbbbbbbbbaaaaaaa",
    "aaaaaaaaaabbbbbbbbbbbbbbbbaaaaaa",
    "aaaaaaaaabbbbbbbbbbbbbbbbbbaaaaa",
    "aaaaaaaabbbbbbbeeeeeebbbbbbbaaaa",
    "aaaaaaaabbbbbbeeeeeeeebbbbbeeaaa",
    "aaaaaaabbbbbeeeeeaaaaaaebeeeeeaa",
    "aabbbbbbbbbbbbbbbbbbbaaaeeeeeaaa",
    "aabbbbbbbbbbbbbbbbbbbeaaaaeaaaaa",
    "aaaeeebbbbbeeeeeeeeeeeeaaaaaaaaa",
    "aaaaeebbbbbeeeeeeeeeeeeaaaaaaaaa",
    "aaaaaabbbbbeeaaaaaaaaaaaaaaaaaaa",
    "aaaaaabbbbbeeaaaaaaaaaaaaaaaaaaa",
    "aabbbbbbbbbbbbbbbbbaaaaaaaaaaaaa",
    "aabbbbbbbbbbbbbbbbbeaaaaaaaaaaaa",
    "aaaeeeebbbbbeeeeeeeeeaaaaaaaaaaa",
    "aaaaeeebbbbbeeeeeeeeeaaabaaaaaaa",
    "aaaaaaaabbbbbbaaaaaaaabbbbbaaaaa",
    "aaaaaaaabbbbbbbaaaaaabbbbbbbaaaa",
    "aaaaaaaaabbbbbbbbbbbbbbbbbbeeaaa",
    "aaaaaaaaaabbbbbbbbbbbbbbbbeeeeaa",
    "aaaaaaaaaaabbbbbbbbbbbbbbeeeeaaa",
    "aaaaaaaaaaaaebbbbbbbbbbeeeeeaaaa",
    "aaaaaaaaaaaaaeeeeeeeeeeeeeeaaaaa",
    "aaaaaaaaaaaaaaaeeeeeeeeeeaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
};
// clang-format on

// A spiked dark-grey mine with a white ring, a red centre and a white core.
// clang-format off
const PictureRows MINE_ROWS = {
    "aaaaaaaaaaaaaaaddaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaddddaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaddddaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaddaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaddaaaaaaaaaaaaaaa",
    "aaaaadddaaaaaaaddaaaaaaadddaaaaa",
    "aaaaadddaaaabbbbbbbbaaaadddaaaaa",
    "aaaaaddddabbbbbbbbbbbbaddddaaaaa",
    "aaaaaaaddbbbbbbbbbbbbbbddaaaaaaa",
    "aaaaaaaabbbbbccccccbbbbbaaaaaaaa",
    "aaaaaaabbbbcccceeccccbbbbaaaaaaa",
    "aaaaaaabbbccceeeeeecccbbbaaaaaaa",
    "aaaaaabbbbcceeeeeeeeccbbbbaaaaaa",
    "aaaaaabbbcceeeeeeeeeeccbbbaaaaaa",
    "addaaabbbcceeeffffeeeccbbbaaadda",
    "ddddddbbbceeeeffffeeeecbbbdddddd",
    "ddddddbbbceeeeffffeeeecbbbdddddd",
    "addaaabbbcceeeffffeeeccbbbaaadda",
    "aaaaaabbbcceeeeeeeeeeccbbbaaaaaa",
    "aaaaaabbbbcceeeeeeeeccbbbbaaaaaa",
    "aaaaaaabbbccceeeeeecccbbbaaaaaaa",
    "aaaaaaabbbbcccceeccccbbbbaaaaaaa",
    "aaaaaaaabbbbbccccccbbbbbaaaaaaaa",
    "aaaaaaaddbbbbbbbbbbbbbbddaaaaaaa",
    "aaaaaddddabbbbbbbbbbbbaddddaaaaa",
    "aaaaadddaaaabbbbbbbbaaaadddaaaaa",
    "aaaaadddaaaaaaaddaaaaaaadddaaaaa",
    "aaaaaaaaaaaaaaaddaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaddaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaddddaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaddddaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaaddaaaaaaaaaaaaaaa",
};
// clang-format on

// A red fireball with a white rim, yellow sparks and black debris.
// clang-format off
const PictureRows EXPLOSION_ROWS = {
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaeaabbaaaaaaaaaaaaa",
    "aaaaaabbaaaaaaeaabaaaaaaaaaaaaaa",
    "aaaaaabaaaaaaaedaaaaaaaaaaaaaaaa",
    "aaaaaaaaaaaaaaecdaaaaaaaaabbaaaa",
    "aaaaaaaaaaaaadccdaaaaaaaaabeaaaa",
    "aaaeaaaaaaaaadccdaaaaaaaaeeaaaaa",
    "aaaeeeaaaaaaadcccdaaaaaaeeaaaaaa",
    "aaaaeeeaaaaaadcccdaaaaaaaaaaaaaa",
    "aaaaaaddddaaadcccdaaaddddaaaabba",
    "aaaaaadcccdddccccdaadcccdaaaabaa",
    "aaaaaaadccccccccccddcccdaaaaaaaa",
    "aaaaaaadcccccccccccccccdaaaaaaaa",
    "aaaaaaaaddccccceecccccdaaaaaaaaa",
    "aaaaaaaaaadccceeeecccdaaaaaaaaaa",
    "abbaaaaaaaadceeeeeecccdddaaaaaaa",
    "abaaaaaaaddcceeeeeeccccccdddaaaa",
    "aaaaaadddcccceeeeeecccccccccdaaa",
    "aaaaadcccccccceeeecccccccccceeaa",
    "aeeeecccccccccceeccccddddcddeeee",
    "aeeadddddddcccccccccdaaaadaaaaaa",
    "aaaaaaaaaaadccccdcccdaaaaaaaaaaa",
    "aaaaaaaaaadccccdadcccdaaaaaaaaaa",
    "aaaaaaaaaadccccdaadccdaaaaaaaaaa",
    "aaaaaaaaaadcccdaaadccdaaaaaaabba",
    "aaaaaaaaaadcccdaaaadcdaaaaaaabaa",
    "aaaaaaaaaadccdaaaaaaddaaaaaaaaaa",
    "aaabbaaaaadcdaaaaaaaaeaaaaaaaaaa",
    "aaabaaaaaaedaaaaaaaaaeeaaaaaaaaa",
    "aaaaaaaaaeeaaaaaaaaaaabbaaaaaaaa",
    "aaaaaaaaaeaaaaaaaaaaaabaaaaaaaaa",
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
};
// clang-format on

// ---- The digit icons -------------------------------------------------------------------------

const DigitRows DIGIT_ROWS[10] = {
    // rows 1 to 8, top to bottom                                                  digit
    {"aaabbaaa", "aabbbbaa", "abbaabba", "abbaabba", "abbaabba", "abbaabba", "aabbbbaa", "aaabbaaa"}, // 0
    {"aaabbaaa", "aabbbaaa", "abbbbaaa", "aaabbaaa", "aaabbaaa", "aaabbaaa", "aabbbbaa", "aabbbbaa"}, // 1
    {"aabbbbaa", "abbbbbba", "abbaabba", "aaaabbaa", "aaabbaaa", "aabbaaaa", "abbbbbba", "abbbbbba"}, // 2
    {"aabbbaaa", "abbbbbaa", "abaaabba", "aaabbbaa", "aaabbbaa", "abaaabba", "abbbbbaa", "aabbbaaa"}, // 3
    {"aabbaaaa", "aabbaaaa", "aabbabba", "abbaabba", "abbbbbba", "abbbbbbb", "aaaaabba", "aaaaabba"}, // 4
    {"abbbbbba", "abbaaaaa", "abbaaaaa", "abbbbbaa", "aaaabbba", "aaaaabba", "abbbbbaa", "abbbbbaa"}, // 5
    {"aaabbaaa", "aabbaaaa", "abbaaaaa", "abbbbbaa", "abbaabba", "abbaabba", "abbaabba", "aabbbbaa"}, // 6
    {"abbbbbba", "abbbbbba", "aaaaabba", "aaaabbaa", "aaaabbaa", "aaabbaaa", "aaabbaaa", "aaabbaaa"}, // 7
    {"aabbbbaa", "abbaabba", "abbaabba", "aabbbbaa", "aabbbbaa", "abbaabba", "abbaabba", "aabbbbaa"}, // 8
    {"aabbbbaa", "abbaabba", "abbaabba", "aabbbbba", "aaaaabba", "aaaabbaa", "aaabbaaa", "aabbaaaa"}, // 9
};

// ---- What initBitmap fills -----------------------------------------------------------------

struct PictureRc {
    // Reaches callers through PictureSource; initBitmap does not use it. It need not match the
    // variable's name: the food picture goes by "apple".
    const char* name;
    // Points at one of the namespace's pictures, which initBitmap writes through it. The table
    // itself is const, the picture it points at is not.
    Bitmap* picture;
    myColorMap* colorMap;
    // A pointer to the whole array of 32 row pointers, so the type carries the row count and a
    // table with another number of rows does not compile here.
    const PictureRows* rows;
    // Starting colours, copied to the map by initBitmap. All eight are given even if the picture
    // uses fewer letters: the ghost's rows hold just "a", "b" and "c", and its other five entries
    // are filled up with 15.
    uint32_t colors[NBR_MAP_ENTRIES]; // the map's entries "a".."h"
};

// The position in this table is the number k that PictureSource takes, so reordering the rows
// changes what callers get for a given k. The four players come first with 15 as their "a" entry,
// and the four elements follow with 2, the arena's background.
const PictureRc PICTURES[] = {
    // name      picture     colour map     source rows          a   b   c  d   e   f   g   h
    {"eater", &eater, &eaterMap, &EATER_ROWS, {15, 1, 15, 0, 15, 15, 15, 15}},
    {"ghost", &ghost, &ghostMap, &GHOST_ROWS, {15, 15, 0, 15, 15, 15, 15, 15}},
    {"hunter", &hunter, &hunterMap, &HUNTER_ROWS, {15, 14, 0, 4, 8, 15, 6, 15}},
    {"explorer", &explorer, &explorerMap, &EXPLORER_ROWS, {15, 1, 4, 0, 15, 15, 15, 15}},
    {"apple", &food, &foodMap, &FOOD_ROWS, {2, 15, 4, 0, 1, 15, 15, 15}},
    {"bonus", &bonus, &bonusMap, &BONUS_ROWS, {2, 14, 15, 15, 0, 15, 15, 15}},
    {"mine", &mine, &mineMap, &MINE_ROWS, {2, 8, 15, 8, 4, 15, 15, 15}},
    {"explosion", &explosion, &explosionMap, &EXPLOSION_ROWS, {2, 0, 4, 15, 14, 0, 0, 0}},
};
// PictureSource checks its argument against NBR_PICTURES and not against the table's real length,
// so the two must agree. Adding a picture means raising the constant as well, or the build stops
// here.
static_assert(sizeof PICTURES / sizeof PICTURES[0] == NBR_PICTURES, "eight pictures");
// Two constants state the same size, one for users of the header and one for the loops here. This
// keeps them from drifting apart.
static_assert(ICON_SIZE == DIGIT_SIZE, "the digit icons' size as the header tells it");
// 32 rows of 33 bytes make 1056. initBitmap relies on the 33rd byte of each row for the terminator
// it writes at index 32.
static_assert(sizeof(Bitmap) == SIZE * (SIZE + 1), "32 rows of 32 letters and a NUL");
// 8 rows of 9 bytes make 72, with the ninth byte again taken by the terminator.
static_assert(sizeof(IconMap) == ICON_SIZE * (ICON_SIZE + 1), "8 rows of 8 letters and a NUL");

} // namespace

// Has to run before anything is drawn. Running it again rewrites the same letters but also resets
// every colour map, so a player's "a" entry that was changed for a camp goes back to 15. Changes
// to the maps therefore belong after this call.
void initBitmap() {
    for (const PictureRc& p : PICTURES) {
        // For the hunter, for example, entry 6 becomes 6, so each "g" in its rows is plotted in
        // colour 6, and entry 4 becomes 8 for each "e".
        for (uint32_t i = 0; i < NBR_MAP_ENTRIES; i++) (*p.colorMap)[i] = p.colors[i];
        for (uint32_t row = 0; row < SIZE; row++) {
            // Copies a fixed 32 bytes without looking for the end of the string. The compiler does
            // not check the length of the row literals, so a row typed too short would be read
            // past its end, and the surplus of one typed too long would be cut off.
            std::memcpy((*p.picture)[row], (*p.rows)[row], SIZE);
            (*p.picture)[row][SIZE] = '\0';
        }
    }
    // The icons carry no colours of their own: drawDigit is given both colours at each call, so
    // there is no map to fill here.
    for (uint32_t digit = 0; digit < 10; digit++)
        for (uint32_t row = 0; row < ICON_SIZE; row++) {
            // The same rule as for the pictures: each of the digit's rows must hold 8 letters,
            // since 8 bytes are taken whatever the literal's length.
            std::memcpy(digitIcons[digit][row], DIGIT_ROWS[digit][row], ICON_SIZE);
            // Ends the row so that it can be read as a C string. The drawing loops stop by count
            // and do not need it.
            digitIcons[digit][row][ICON_SIZE] = '\0';
        }
}

// Gives access to the constant source data, not to the working pictures and maps. The colours are
// thus the starting ones, even after a map entry has been changed, and the call works before
// initBitmap too.
PictureSourceRc PictureSource(uint32_t k) {
    // A k outside the table falls back to picture 0, the eater, so a caller gets no sign that its
    // number was out of range.
    const PictureRc& p = PICTURES[k < NBR_PICTURES ? k : 0];
    return PictureSourceRc{p.name, *p.rows, p.colors};
}

// Returns the first of the digit's eight row pointers, which stay valid for the whole run. A value
// above 9 yields the rows of 0, unlike drawDigit, which draws nothing for it.
const char* const* DigitSource(uint32_t digit) { return DIGIT_ROWS[digit < 10 ? digit : 0]; }

// The point (x, y) lies one pixel left of and above the picture: with both loops starting at 1,
// the picture covers x + 1 to x + 32 and y + 1 to y + 32. A caller placing it at a cell has to
// allow for that offset.
void drawBitmap(int32_t x, int32_t y, const Bitmap& btmp, const myColorMap& colorMap) {
    for (uint32_t i = 1; i <= SIZE; i++)
        for (uint32_t j = 1; j <= SIZE; j++) {
            // The cast makes a single comparison enough. A character below "a" gives a negative
            // difference that wraps to a huge number: a zero byte gives -97, which becomes
            // 4294967199 and fails the test below, just as "i" does with 8.
            const uint32_t letter = uint32_t(btmp[i - 1][j - 1] - 'a');
            if (letter < NBR_MAP_ENTRIES) Graph::Plot(x + int32_t(j), y + int32_t(i), colorMap[letter]);
        }
}

// Draws the number centred on (x, y), without leading zeros. The digits adjoin without a gap and
// their backgrounds form one solid bar, unless backColor is one that is not plotted. Like
// drawDigit, it needs the icons that initBitmap fills.
void drawNumber(int32_t x, int32_t y, uint32_t number, uint32_t numberColor, uint32_t backColor) {
    uint32_t n = 1; // decimal digits; 0 has one
    uint32_t power = 1; // 10 ^ (n - 1)
    // Dividing the number, rather than comparing it with power * 10, keeps power from overflowing:
    // for 4294967295 the loop ends at power 1000000000, where the quotient is 4. For 427 it ends
    // with n = 3 and power = 100.
    while (number / power >= 10) {
        n++;
        power *= 10;
    }
    // Half the width of all digits, 4 pixels each. The product is unsigned, so it is cast before
    // the subtraction; that keeps the result correct when x is smaller than half the width and the
    // start turns negative.
    const int32_t xtopleft = x - int32_t(n * ICON_SIZE / 2);
    for (uint32_t k = 1; k <= n; k++) {
        // The leading digit is number / power, which stays at 9 or below: at first because of the
        // loop above, later because the remainder is smaller than the previous power. With 427 the
        // digits 4, 2 and 7 go to x - 12, x - 4 and x + 4. The 4 taken from y is half an icon's
        // height.
        drawDigit(xtopleft + int32_t((k - 1) * ICON_SIZE), y - 4, number / power, numberColor, backColor);
        // Drops the digit just drawn, so 427 leaves 27. Zeros inside a number survive, because the
        // count n decides when to stop and not the remainder: 305 leaves 5, and 5 / 10 draws the
        // 0.
        number %= power;
        // After the last digit power goes from 1 to 0, but the loop ends there, before anything is
        // divided by it.
        power /= 10;
    }
}

// Uses the same offset as drawBitmap: the icon covers x + 1 to x + 8 and y + 1 to y + 8. That is
// why drawNumber can step by 8 without digits overlapping.
void drawDigit(int32_t x, int32_t y, uint32_t digit, uint32_t digitColor, uint32_t backColor) {
    // Guards the index into digitIcons, which has ten entries. Nothing is drawn, not even the
    // background.
    if (digit > 9) return;
    for (uint32_t i = 1; i <= ICON_SIZE; i++)
        for (uint32_t j = 1; j <= ICON_SIZE; j++) {
            // Whatever is not "a" counts as part of the digit, so an icon can have no third
            // colour.
            const uint32_t color = digitIcons[digit][i - 1][j - 1] == 'a' ? backColor : digitColor;
            // The test applies to either colour. A backColor of 16 leaves the pixels around the
            // digit as they were, which lets a number stand on top of a picture; a colour below 16
            // paints over them.
            if (color < TRANSPARENT) Graph::Plot(x + int32_t(j), y + int32_t(i), color);
        }
}

} // namespace ZOLTbitmap
