// Exported state of the byte transport, the TCP socket and the side ports.
#include "pelu.h"

int nowConn = 0;
int PeluDebug = 0;

// Descriptors start at -1 so that no closer touches descriptor 0 or one the
// library never opened.
int m_Socket = -1;
int m_Socket_UDP = -1;
struct sockaddr_in m_UDP_AddrFrom = {};
int m_nUDP_AddFromLength = 0;
int fd_halvo = -1;
int flags = 0;
