// The plug-in's module object as the exports see it.
#pragma once

// Whether module start-up succeeded: the exports refuse when it did not.
bool VXPluginStarted();
