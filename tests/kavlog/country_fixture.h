// A small country file for kavlog's tests, in the installed file's form:
// the callbook's countries, two of the United States' other entities, and
// Germany, with zone overrides on some prefixes.
#pragma once

#include <string>

#include "country_file.h"

constexpr const char* test_country_dat =
    "United States of America: 05:  08:  NA:   37.60:    91.87:     5.0:  K:\n"
    "    AA,K,N,W,K6(3)[6],N6(3)[6],W6(3)[6],W0(4)[7],\n"
    "    =VER20240102;\n"
    "Hawaii:                   31:  61:  OC:   21.12:   157.48:    10.0:  KH6:\n"
    "    AH6,AH7,KH6,KH7,NH6,NH7,WH6,WH7;\n"
    "Kure Island:              31:  61:  OC:   29.00:   178.00:    10.0:  KH7K:\n"
    "    AH7K,KH7K,NH7K,WH7K;\n"
    "Guam:                     27:  64:  OC:   13.37:  -144.70:   -10.0:  KH2:\n"
    "    AH2,KH2,NH2,WH2;\n"
    "Alaska:                   01:  01:  NA:   61.40:   148.87:     8.0:  KL:\n"
    "    AL,KL,NL,WL;\n"
    "Canada:                   05:  09:  NA:   44.35:    78.75:     5.0:  VE:\n"
    "    CF,CG,CJ,CK,CY,CZ,VA,VB,VC,VD,VE,VG,VO,VX,VY,XJ,XK,XL,XM,XN,XO,VE7(3)[2];\n"
    "Fed. Rep. of Germany:     14:  28:  EU:   51.00:   -10.00:    -1.0:  DL:\n"
    "    DA,DB,DC,DD,DE,DF,DG,DH,DJ,DK,DL,DM,DN,DO;\n";

constexpr const char* test_country_csv =
    "K,United States of America,291,NA,5,8,37.60,-91.87,-5.0,AA K N W;\n"
    "KH6,Hawaii,110,OC,31,61,21.12,-157.48,-10.0,KH6;\n"
    "KH7K,Kure Island,138,OC,31,61,29.00,-178.00,-10.0,KH7K;\n"
    "KH2,Guam,103,OC,27,64,13.37,144.70,10.0,KH2;\n"
    "KL,Alaska,6,NA,1,1,61.40,-148.87,-8.0,KL;\n"
    "VE,Canada,1,NA,5,9,44.35,-78.75,-5.0,VE;\n"
    "DL,Fed. Rep. of Germany,230,EU,14,28,51.00,10.00,1.0,DL;\n";

// The table read from them, once.
inline const country_table& test_countries()
{
    static country_table table;
    static bool read = false;
    if (!read) {
        std::string error;
        read = parse_country_file(test_country_dat, "cty.dat", test_country_csv, "cty.csv", table, error) ==
               country_file_result::read;
        if (!read)
            std::fprintf(stderr, "the test's country file: %s\n", error.c_str());
    }
    return table;
}
