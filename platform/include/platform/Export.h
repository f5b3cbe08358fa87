#pragma once
// Symbols of the platform library that other libraries and programs use.
#define PLATFORM_API __attribute__((visibility("default")))
