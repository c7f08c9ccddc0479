// The characteristic curves of colour negative film the negative analysis
// builds its tone maps from: 27 rows of output densities (first extreme,
// neutral, second extreme); row 0 is the clearest film, row 26 the densest.
#pragma once

#include "pipeline/stages/photo_tonemap.h"

inline constexpr SHORT kFilmRows = 27;
inline constexpr SHORT kFilmSplitRow = 15;

// The channel curves.
inline constexpr FilmRow kFilmTableA[kFilmRows] = {
    {3.33, 3.33, 2.38}, {3.33, 3.12, 2.24}, {3.33, 2.95, 2.15}, {3.33, 2.78, 2.04}, {3.33, 2.60, 1.93},
    {3.33, 2.43, 1.81}, {3.33, 2.26, 1.70}, {3.33, 2.08, 1.59}, {3.33, 1.91, 1.48}, {3.33, 1.74, 1.36},
    {3.33, 1.56, 1.25}, {3.33, 1.39, 1.14}, {3.33, 1.21, 1.03}, {2.00, 1.04, 0.91}, {1.50, 0.87, 0.80},
    {0.69, 0.69, 0.69}, {0.43, 0.54, 0.60}, {0.18, 0.38, 0.51}, {0.00, 0.27, 0.41}, {0.00, 0.17, 0.32},
    {0.00, 0.12, 0.25}, {0.00, 0.09, 0.22}, {0.00, 0.06, 0.16}, {0.00, 0.03, 0.12}, {0.00, 0.00, 0.08},
    {0.00, 0.00, 0.04}, {0.00, 0.00, 0.00},
};

// The curve of difficult film, shared by the three channels.
inline constexpr FilmRow kFilmTableB[kFilmRows] = {
    {6.34, 2.86, 2.24}, {5.94, 2.72, 2.13}, {5.54, 2.58, 2.02}, {5.14, 2.44, 1.91}, {4.74, 2.30, 1.80},
    {4.34, 2.16, 1.69}, {3.94, 2.02, 1.58}, {3.54, 1.88, 1.47}, {3.14, 1.74, 1.36}, {2.74, 1.60, 1.25},
    {2.34, 1.46, 1.14}, {1.94, 1.30, 1.04}, {1.54, 1.14, 0.94}, {1.14, 0.94, 0.84}, {0.74, 0.74, 0.74},
    {0.34, 0.56, 0.64}, {0.04, 0.38, 0.54}, {0.00, 0.24, 0.44}, {0.00, 0.17, 0.34}, {0.00, 0.10, 0.29},
    {0.00, 0.05, 0.24}, {0.00, 0.03, 0.19}, {0.00, 0.00, 0.13}, {0.00, 0.00, 0.09}, {0.00, 0.00, 0.06},
    {0.00, 0.00, 0.03}, {0.00, 0.00, 0.00},
};
