#pragma once
// Functions of optional system libraries, looked up at run time, so the
// launcher starts where a library or one of its functions is missing.
#include <initializer_list>

// The address of function `name` in the first of `libraries` that loads and
// has it; null when none does. A library that was loaded stays loaded for the
// life of the process, so the address stays valid.
void* library_function(std::initializer_list<const char*> libraries, const char* name);

// The same, typed: Fn is the function's pointer type.
template <typename Fn>
Fn load_function(std::initializer_list<const char*> libraries, const char* name)
{
    return reinterpret_cast<Fn>(library_function(libraries, name));
}
