/*
 * Turns one payload from the control session into calls on the target. OnSessionData parses it,
 * offers it to the target, decodes it into a typed command and passes that to one handler. The
 * handlers for receiving start the named receiver, while those for publishing first record or
 * remove the send channel and then start or stop the sender. Work on a stream happens inside the
 * function given to a Visit call, whose result tells whether the stream was there.
 */
#include "Client/public_zodivi/ZODivi/wmultiavmp/control_command_reader.h"

#include <tinyxml.h>

#include "Client/public_zodivi/ZODivi/wmultiavmp/mt_log.h"
#include "baselib/wxml_parser.h"

namespace wmultiavmp {

// Returns 0 when the payload does not parse, carries no command id or cannot be decoded. Otherwise
// the id is returned, even if the command had no effect.
uint16_t CControlCommandReader::OnSessionData(const uint8_t* data, uint32_t length, uint16_t session_id) {
  TiXmlElement element("cmd");
  if (!ParseCommandElement(data, length, &element)) return 0;
  uint16_t id = 0;
  if (WXmlParser_GetCommand(&element, id) == nullptr) return 0;
  // The offer comes after the id is read, so a command taken here still returns its id, and before
  // the typed decoding, so the target can also take commands that ReadControlCommand does not
  // decode.
  if (target_->OfferCommand(element)) return id;
  std::optional<ReadCommand> read = ReadControlCommand(element);
  if (!read) return 0;
  const ControlCommand& command = read->command;
  // The command holds one alternative, and get_if gives null for the others, so at most one branch
  // runs.
  if (const auto* rep = std::get_if<LoginRep>(&command)) {
    OnLoginRep(*rep, session_id);
  } else if (const auto* rep = std::get_if<RecvRep>(&command)) {
    OnRecvRep(*rep, session_id);
  } else if (const auto* cmd = std::get_if<SendEnable>(&command)) {
    OnSendEnable(*cmd, session_id);
  } else if (const auto* rep = std::get_if<RecvPauseRep>(&command)) {
    OnRecvPauseRep(*rep);
  } else if (std::holds_alternative<Bye>(command)) {
    MT_LOG("INF:CMultiAVMPImpl::OnSessionData OnBye,sessionid = %d.\n", static_cast<int>(session_id));
    target_->CloseControlSession();
  } else if (const auto* rep = std::get_if<StreamRep>(&command)) {
    OnStreamRep(*rep, session_id);
  } else if (const auto* cmd = std::get_if<SelectStreamServer>(&command)) {
    OnSelectStreamServer(*cmd, session_id);
  } else {
    // Reached by a command that was decoded but has no branch above; its id is still returned.
    MT_LOG("ERR:CMultiAVMPImpl::OnSessionData Unknown cmd[%d].\n", static_cast<int>(id));
  }
  return id;
}

void CControlCommandReader::OnLoginRep(const LoginRep& rep, uint16_t session_id) {
  // The mixer id and the version are set before the result is looked at, so they are in place when
  // OnLoginOK runs.
  target_->SetMixerUserID(static_cast<uint32_t>(rep.mixer_user_id));
  // Any non-empty cp_version selects version 1, which OnStreamRep and OnSelectStreamServer later
  // pass on to the media sessions.
  if (!rep.cp_version.empty()) target_->SetClientVersion(1);
  MT_LOG("INF:CMultiAVMPImpl::OnSessionData OnLogin rep,sessionid = %d,result = %d.\n", static_cast<int>(session_id),
         rep.result);
  // Only a result of exactly 0 is a success: a code whose low 16 bits are
  // zero (65536) is a failure like any other.
  if (rep.Succeeded()) {
    target_->OnLoginOK();
  } else {
    target_->CloseControlSession();
  }
  // Reports the target's own state, not the reply's result, so it has to follow OnLoginOK or
  // CloseControlSession.
  target_->NotifyLoginResult(target_->IsLoggedIn());
}

void CControlCommandReader::OnRecvRep(const RecvRep& rep, uint16_t session_id) {
  MT_LOG("INF:CMultiAVMPImpl::OnSessionData OnRecvRep,sessionid = %d,recv = %d,channelid = %d,srcuserid = %s,mediaid "
         "= %s,mediatype = %d.\n",
         static_cast<int>(session_id), rep.recv, rep.channel_id, rep.src_user_id.c_str(), rep.media_id.c_str(),
         rep.media_type);
  // The media type is narrowed to 8 bits for the lookups, while the log lines print the full
  // number.
  const uint8_t media_type = static_cast<uint8_t>(rep.media_type);
  const bool found = target_->VisitReceiver(rep.src_user_id, media_type, rep.media_id, [&](CMediaSession& receiver) {
    // A refusal leaves the receiver as it is, yet the visit still counts as found, so no missing
    // receiver is logged.
    if (rep.recv == 0) return;
    const uint32_t channel = static_cast<uint32_t>(rep.channel_id);
    const uint32_t check = static_cast<uint32_t>(rep.channel_check_code);
    // The channel is set before Start, so the receiver already has it when its connection comes
    // up. StartRecv follows only if Start succeeded.
    receiver.SetChannel(channel, check);
    if (receiver.Start(target_->GetAppID(), target_->GetMediaAddrLink().c_str(), target_->GetListenID(media_type))) {
      target_->StartRecv(receiver, channel, check);
    } else {
      MT_LOG("ERR:CMultiAVMPImpl::OnSessionData Receiver connect failed,recv = %d,channelid = %d,srcuserid = "
             "%s,mediaid = %s,mediatype = %d.\n",
             rep.recv, rep.channel_id, rep.src_user_id.c_str(), rep.media_id.c_str(), rep.media_type);
    }
  });
  if (!found) MT_LOG("ERR:CMultiAVMPImpl::OnSessionData OnRecvRep,Receiver is not existed.\n");
}

void CControlCommandReader::OnSendEnable(const SendEnable& cmd, uint16_t session_id) {
  MT_LOG("INF:CMultiAVMPImpl::OnSessionData OnSendEnable,sessionid = %d,send = %d,channelid = %d,mediaid = "
         "%s,mediatype = %d.\n",
         static_cast<int>(session_id), cmd.send, cmd.channel_id, cmd.media_id.c_str(), cmd.media_type);
  const uint8_t media_type = static_cast<uint8_t>(cmd.media_type);
  const uint32_t channel = static_cast<uint32_t>(cmd.channel_id);
  const uint32_t check = static_cast<uint32_t>(cmd.channel_check_code);
  if (cmd.send != 0) {
    // Recorded outside the visit, so the grant is kept even when no such sender exists at the
    // moment. The three stream strings are empty because this command grants a channel number and
    // check code instead.
    target_->SetSendChannel(media_type, cmd.media_id, channel, check, "", "", "");
  } else {
    target_->RemoveSendChannel(media_type, cmd.media_id);
  }
  const bool found = target_->VisitSender(media_type, cmd.media_id, [&](CMediaSession& sender) {
    // Kept in locals because the target returns copies, and the pointers passed to the writer must
    // stay valid during the call.
    const std::string room = target_->GetRoomKey();
    const std::string user = target_->GetUserID();
    if (cmd.send != 0) {
      sender.SetChannel(channel, check);
      // The reply is written only when the sender was found, and before the sender is started.
      target_->GetWriter().WriteSendEnableRep(media_type, cmd.media_id.c_str(), room.c_str(), user.c_str(),
                                              static_cast<int8_t>(cmd.send), session_id);
      // A sender that is already logged in keeps its connection and only gets the new channel;
      // starting it again would close its session first.
      if (!sender.IsLoggedIn()) {
        sender.Start(target_->GetAppID(), target_->GetMediaAddrLink().c_str(), target_->GetListenID(media_type));
      }
    } else {
      // The refusal is confirmed with 0 before the sender is stopped.
      target_->GetWriter().WriteSendEnableRep(media_type, cmd.media_id.c_str(), room.c_str(), user.c_str(), 0,
                                              session_id);
      target_->StopSender(sender);
    }
  });
  if (!found) {
    MT_LOG("ERROR: mediasender has been removed, bMediaType %d, strMediaId %s\n", cmd.media_type,
           cmd.media_id.c_str());
  }
}

void CControlCommandReader::OnRecvPauseRep(const RecvPauseRep& rep) {
  MT_LOG("INF:CMultiAVMPImpl::OnSessionData OnRecvPauseRep,srcuserid = %s,mediaid = %s,mediatype = %d,pause = "
         "%d,result = %d.\n",
         rep.src_user_id.c_str(), rep.media_id.c_str(), rep.media_type, rep.pause, rep.result);
  const uint8_t media_type = static_cast<uint8_t>(rep.media_type);
  // The result of the visit is not used, so a reply for a receiver that is gone has no effect and
  // no log line of its own. The pause value and the result go to the target without being judged
  // here.
  target_->VisitReceiver(rep.src_user_id, media_type, rep.media_id, [&](CMediaSession& receiver) {
    target_->HandleRecvPauseRep(receiver, static_cast<int8_t>(rep.pause), static_cast<uint16_t>(rep.result),
                                media_type, rep.media_id);
  });
}

void CControlCommandReader::OnStreamRep(const StreamRep& rep, uint16_t session_id) {
  MT_LOG("INF:CMultiAVMPImpl::OnSessionData GetStreamRep,Result = %d, Recv=%d, srcuserid = %s,mediaid = "
         "%s,mediatype = %d.\n",
         rep.result, rep.recv, rep.src_user_id.c_str(), rep.media_id.c_str(), rep.media_type);
  const uint8_t media_type = static_cast<uint8_t>(rep.media_type);
  const bool found = target_->VisitReceiver(rep.src_user_id, media_type, rep.media_id, [&](CMediaSession& receiver) {
    // Both conditions are needed: result 0 with recv 1 starts the receiver, while result 0 with
    // recv 0, or any other result, leaves it untouched.
    if (rep.result != 0 || rep.recv == 0) return;
    // The version and the stream details go in before Start, so that they are already set when the
    // session is created.
    receiver.SetClientVersion(target_->GetClientVersion());
    receiver.SetStreamServerInfo(rep.stream_id.c_str(), rep.subscribe_token.c_str(), target_->GetUserKey(),
                                 rep.stream_server, 0, session_id);
    // The connection goes to the server named in the reply, not to the media address link that
    // OnRecvRep uses. This form has no channel, so StartRecv gets 0 for the channel and the check
    // code.
    if (receiver.Start(target_->GetAppID(), rep.stream_server.c_str(), target_->GetListenID(media_type))) {
      target_->StartRecv(receiver, 0, 0);
    } else {
      MT_LOG("ERR:CMultiAVMPImpl::OnSessionData Receiver connect failed,recv = %d,srcuserid = %s,mediaid = "
             "%s,mediatype = %d.\n",
             rep.recv, rep.src_user_id.c_str(), rep.media_id.c_str(), rep.media_type);
    }
  });
  if (!found) MT_LOG("ERR:CMultiAVMPImpl::OnSessionData GetStreamRep,Receiver is not existed.\n");
}

void CControlCommandReader::OnSelectStreamServer(const SelectStreamServer& cmd, uint16_t session_id) {
  MT_LOG("INF:CMultiAVMPImpl::OnSessionData Select Stream Server,sessionid = %d, strmID = %s, publishToken = %s, s = "
         "[%s], send:%d\n",
         static_cast<int>(session_id), cmd.stream_id.c_str(), cmd.publish_token.c_str(), cmd.stream_server.c_str(),
         cmd.send);
  const uint8_t media_type = static_cast<uint8_t>(cmd.media_type);
  if (cmd.send != 0) {
    // The counterpart of the grant in OnSendEnable: channel and check code are 0, and the stream
    // id, token and server are recorded instead.
    target_->SetSendChannel(media_type, cmd.media_id, 0, 0, cmd.stream_id, cmd.publish_token, cmd.stream_server);
  } else {
    target_->RemoveSendChannel(media_type, cmd.media_id);
  }
  const bool found = target_->VisitSender(media_type, cmd.media_id, [&](CMediaSession& sender) {
    sender.SetClientVersion(target_->GetClientVersion());
    // Set for both values of send, so the sender has the new details and the send value before it
    // is stopped or started.
    sender.SetStreamServerInfo(cmd.stream_id.c_str(), cmd.publish_token.c_str(), target_->GetUserKey(),
                               cmd.stream_server, static_cast<int8_t>(cmd.send), session_id);
    if (cmd.send == 0) {
      target_->StopSender(sender);
    } else if (!sender.IsLoggedIn()) {
      // Only a sender that is not logged in connects to the named server. One that is logged in
      // keeps its present connection, and just its stored details change. Unlike OnSendEnable,
      // this handler writes no reply itself.
      sender.Start(target_->GetAppID(), cmd.stream_server.c_str(), target_->GetListenID(media_type));
    }
  });
  if (!found) {
    MT_LOG("ERROR: mediasender has been removed, bMediaType %d, strMediaId %s\n", cmd.media_type,
           cmd.media_id.c_str());
  }
}

}  // namespace wmultiavmp
