// The compiled-in resources of the application are attached to this library by the build.
namespace calvane_resources_anchor {
int anchor = 0;
}
