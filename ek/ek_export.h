// Marks the class code and free functions that a module built with hidden visibility must still export.
#pragma once

#define EK_EXPORT __attribute__((visibility("default")))
