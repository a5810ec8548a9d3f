// Formatted by hand, not by clang-format: the format check must refuse it.
int  planted( int a ){return a+1;}
